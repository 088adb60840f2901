// Native checks of the apparent-position core on hand-made states, for what a
// real kernel cannot show: the order of the name and route checks, the
// light-time pass limit, the deflector lists and thresholds, the physical size
// of the solar deflection, zero and NaN vectors, the longitude wrap and the
// two speeds.
//
//   apparent_position_probe selftest   runs the checks; prints "ok" and exits
//                                      0, or prints each failure and exits 1
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ephemeris/apparent_position.hpp"
#include "foundation/constants.hpp"
#include "foundation/coordinates.hpp"
#include "check.hpp"

using namespace zarnu::native;

namespace {

template <class Exception, class F>
void check_throws(F&& f, const std::string& message, const std::string& what) {
    try {
        f();
    } catch (const Exception& e) {
        check(message == e.what(), what + ": message was '" + e.what() + "'");
        return;
    } catch (const std::exception& e) {
        check(false, what + ": wrong exception type, message '" + e.what() + "'");
        return;
    }
    check(false, what + ": nothing thrown");
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool same_bits(const Vec3& a, const Vec3& b) {
    return same_bits(a.x, b.x) && same_bits(a.y, b.y) && same_bits(a.z, b.z);
}

constexpr double kAuKm = 149597870.7;
constexpr double kEpoch = 2451545.0;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

StateVector state(double x, double y, double z, double vx = 0, double vy = 0, double vz = 0) {
    return StateVector{x, y, z, vx, vy, vz};
}

// Every body somewhere distinct and far apart, the Earth at rest at the
// origin: public states 1 and 2 are zero.
PublicStates spread_states() {
    PublicStates S{};
    for (std::size_t i = 0; i < S.size(); ++i) {
        const double a = 0.37 * static_cast<double>(i + 1);
        S[i] = state(kAuKm * (2.0 + i) * std::cos(a), kAuKm * (2.0 + i) * std::sin(a),
                     kAuKm * 0.01 * static_cast<double>(i));
    }
    S[1] = state(0, 0, 0);
    S[2] = state(0, 0, 0);
    S[3] = state(384400.0, 0, 0);
    return S;
}

// A body route that always answers one fixed position, counting its calls.
struct FixedRoute {
    explicit FixedRoute(std::vector<Vec3> p) : positions(std::move(p)) {}
    std::vector<Vec3> positions;  // per request
    mutable std::vector<int> calls;
    BodyRoutePosition fn() const {
        calls.assign(positions.size(), 0);
        return [this](std::size_t r, double) {
            ++calls[r];
            return positions[r];
        };
    }
};

Vec3 pos(const StateVector& s) { return Vec3{s[0], s[1], s[2]}; }

void check_name_and_route_order() {
    const PublicStates S = spread_states();
    int calls = 0;
    BodyRoutePosition counting = [&](std::size_t, double) {
        ++calls;
        return Vec3{kAuKm, 0, 0};
    };
    for (const char* bad : {"Earth", "sun", "Moon ", ""}) {
        calls = 0;
        check_throws<std::runtime_error>(
            [&] {
                apparent_positions_with_geometric_speed({"Mars", bad}, S, counting,
                                                        Mat3::identity(), kEpoch, 23.4);
            },
            std::string("admitted evaluator received unsupported body: ") + bad,
            std::string("unsupported name '") + bad + "'");
        check(calls == 0, "a bad name is refused before any route is read");
    }
    // Mars is evaluated once, then Venus has no route.
    calls = 0;
    BodyRoutePosition mars_only = [&](std::size_t r, double) {
        if (r == 1) {
            throw std::runtime_error("missing admitted route specs for body: Venus");
        }
        ++calls;
        return Vec3{kAuKm, 0, 0};
    };
    check_throws<std::runtime_error>(
        [&] {
            std::vector<ApparentCoordinates> out;
            apparent_ecliptic_coordinates({"Mars", "Venus"}, S, mars_only, Mat3::identity(),
                                          kEpoch, 23.4, false, out);
        },
        "missing admitted route specs for body: Venus", "missing route");
    check(calls == 1, "Mars is evaluated once before the missing Venus route is reported");
}

void check_light_time_passes() {
    const PublicStates S = spread_states();
    // A route standing exactly where the public state puts the body: the first
    // pass changes nothing, so one pass.
    FixedRoute same{{pos(S[8])}};
    apparent_positions_with_geometric_speed({"Mars"}, S, same.fn(), Mat3::identity(), kEpoch, 0);
    check(same.calls[0] == 1, "a route at the public position converges in one pass");
    // Elsewhere but fixed: the second pass confirms the first.
    FixedRoute moved{{Vec3{pos(S[8]).x * 1.5, pos(S[8]).y, 0}}};
    apparent_positions_with_geometric_speed({"Mars"}, S, moved.fn(), Mat3::identity(), kEpoch, 0);
    check(moved.calls[0] == 2, "a fixed route converges in two passes");
    // A route receding at twice the light speed into the past never
    // converges: three passes, then the third position stands.
    std::vector<double> epochs;
    BodyRoutePosition runaway = [&](std::size_t, double t) {
        epochs.push_back(t);
        return Vec3{kAuKm + 2.0 * kSpeedOfLightKmPerDay * (kEpoch - t), 0, 0};
    };
    const auto res = apparent_positions_with_geometric_speed({"Pluto"}, S, runaway,
                                                             Mat3::identity(), kEpoch, 0);
    check(epochs.size() == 3, "a route that never converges stops after three passes");
    const double expected = kAuKm + 2.0 * kSpeedOfLightKmPerDay * (kEpoch - epochs[2]);
    // The Earth is at the origin and at rest, so the distance is that position.
    check(std::fabs(res[0].distance_km - expected) <= 1e-15 * expected,
          "the third pass's position is kept");
}

void check_sun_and_moon_only_aberrated() {
    PublicStates S = spread_states();
    const Vec3 earth_velocity{0.0, 2573500.0, 100.0};  // ~29.8 km/s
    S[2] = state(0, 0, 0, earth_velocity.x, earth_velocity.y, earth_velocity.z);
    // Put Jupiter right beside the line of sight to the Sun: it must not matter.
    S[9] = state(pos(S[0]).x * 0.999, pos(S[0]).y * 1.001, pos(S[0]).z);
    const Vec3 sun = pos(S[0]);
    const Vec3 moon{384400.0, 10.0, -20.0};
    FixedRoute routes{{sun, moon}};
    const auto res = apparent_positions_with_geometric_speed({"Sun", "Moon"}, S, routes.fn(),
                                                             Mat3::identity(), kEpoch, 0);
    for (int i = 0; i < 2; ++i) {
        const Vec3 v = aberrate_by_velocity(i == 0 ? sun : moon, earth_velocity);
        const double lon = reduce_degrees_360(std::atan2(v.y, v.x) * kRadiansToDegrees);
        check(std::fabs(res[i].longitude_deg - lon) < 1e-12,
              std::string(i == 0 ? "Sun" : "Moon") + " is aberrated and not deflected");
    }
}

void check_deflector_lists() {
    PublicStates S = spread_states();
    // Jupiter's and Saturn's light pass close to the other giant and to the
    // Sun; each list must leave the body's own deflection out.
    FixedRoute routes{{pos(S[9]), pos(S[10]), pos(S[11])}};
    const auto res = apparent_positions_with_geometric_speed(
        {"Jupiter", "Saturn", "Uranus"}, S, routes.fn(), Mat3::identity(), kEpoch, 0);
    const Deflector sun{pos(S[0]), kSunDeflectionFactorKm};
    const Deflector jup{pos(S[9]), kJupiterDeflectionFactorKm};
    const Deflector sat{pos(S[10]), kSaturnDeflectionFactorKm};
    const std::vector<std::vector<Deflector>> lists = {{sun, sat}, {sun, jup}, {sun, jup, sat}};
    const char* names[] = {"Jupiter", "Saturn", "Uranus"};
    for (int i = 0; i < 3; ++i) {
        // The Earth is at rest: the aberration step only renormalises.
        const Vec3 v =
            aberrate_by_velocity(apply_light_deflection(routes.positions[i], lists[i]), Vec3{});
        const double lon = reduce_degrees_360(std::atan2(v.y, v.x) * kRadiansToDegrees);
        check(same_bits(res[i].longitude_deg, lon),
              std::string(names[i]) + " is deflected by its own list");
    }
}

void check_deflection_size_and_thresholds() {
    // The Sun 1 au away along +x; a far source 90 degrees from it along +y
    // is pushed away from the Sun by (2GM/c^2 / 1 au)(1 + cos 90)/sin 90,
    // about 4.07 mas.
    const Deflector sun{Vec3{kAuKm, 0, 0}, kSunDeflectionFactorKm};
    const Vec3 source{0, 1e15, 0};
    const Vec3 bent = apply_light_deflection(source, {sun});
    const double angle = std::atan2(-bent.x, bent.y);
    const double expected = kSunDeflectionFactorKm / kAuKm;
    check(std::fabs(angle - expected) < 1e-6 * expected,
          "solar deflection at 90 degrees elongation is 2GM/(c^2 au), away from the Sun");
    check(std::fabs(bent.norm() - source.norm()) <= 1e-15 * source.norm(),
          "deflection keeps the length");
    // A source 45 degrees from the Sun: (1 + cos 45)/sin 45 times that.
    const Vec3 source45{1e15, 1e15, 0};
    const Vec3 bent45 = apply_light_deflection(source45, {sun});
    const double angle45 = std::atan2(bent45.y, bent45.x) - std::atan2(1.0, 1.0);
    const double expected45 = expected * (1.0 + std::cos(M_PI / 4)) / std::sin(M_PI / 4);
    check(std::fabs(angle45 - expected45) < 1e-6 * expected45,
          "solar deflection at 45 degrees elongation");

    const Vec3 v{1e8, 2e8, 3e7};
    const Deflector at_observer{Vec3{5e-11, 0, 0}, 1e6};
    check(same_bits(apply_light_deflection(v, {at_observer}), apply_light_deflection(v, {})),
          "a deflector within 1e-10 km of the observer is skipped");
    // 2^28 km along x: the unit vector and its rescaling are exact, so the
    // source lies exactly on the deflector.
    const Vec3 exact{268435456.0, 0, 0};
    const Deflector at_source{exact, 1e6};
    check(same_bits(apply_light_deflection(exact, {at_source}), apply_light_deflection(exact, {})),
          "a deflector at the source is skipped");
    const Vec3 tiny{5e-11, 0, 0};
    check(same_bits(apply_light_deflection(tiny, {sun}), tiny),
          "a vector shorter than 1e-10 km is not deflected");
    check(same_bits(aberrate_by_velocity(tiny, Vec3{0, 2.5e6, 0}), tiny),
          "a vector shorter than 1e-10 km is not aberrated");
}

void check_zero_vector_and_wrap() {
    PublicStates S = spread_states();
    // The body route lands on the Earth itself.
    FixedRoute on_earth{{Vec3{0, 0, 0}}};
    check_throws<std::runtime_error>(
        [&] {
            apparent_positions_with_geometric_speed({"Mars"}, S, on_earth.fn(), Mat3::identity(),
                                                    kEpoch, 23.4);
        },
        "native planetary evaluator received a zero-magnitude equatorial vector",
        "a zero apparent vector is refused");
    std::vector<ApparentCoordinates> out{{1, 2, 3}, {4, 5, 6}};
    apparent_ecliptic_coordinates({"Mars"}, S, on_earth.fn(), Mat3::identity(), kEpoch, 23.4, true,
                                  out);
    check(out.size() == 1 && out[0].longitude_deg == 0.0 && out[0].latitude_deg == 0.0 &&
              out[0].distance_km == 0.0,
          "a zero vector in longitude-only mode gives longitude 0, and out is refilled");
    // Just below the x axis: atan2 gives -5.7e-19 degrees, which reduces to
    // exactly 360 and is returned as 0.
    S[0] = state(1e8, -1e-12, 0);
    FixedRoute sun{{Vec3{1e8, -1e-12, 0}}};
    const auto res = apparent_positions_with_geometric_speed({"Sun"}, S, sun.fn(),
                                                             Mat3::identity(), kEpoch, 0);
    check(res[0].longitude_deg == 0.0, "a longitude that reduces to 360 is returned as 0");
}

void check_non_finite() {
    PublicStates S = spread_states();
    FixedRoute r{{pos(S[8])}};
    check_throws<std::invalid_argument>(
        [&] {
            apparent_positions_with_geometric_speed({"Mars"}, S, r.fn(), Mat3::identity(), kEpoch,
                                                    kNaN);
        },
        "native planetary evaluator obliquity must be finite", "NaN obliquity");
    Mat3 m = Mat3::identity();
    m.data[1][2] = std::numeric_limits<double>::infinity();
    check_throws<std::invalid_argument>(
        [&] {
            std::vector<ApparentCoordinates> out;
            apparent_ecliptic_coordinates({"Mars"}, S, r.fn(), m, kEpoch, 23.4, true, out);
        },
        "native planetary evaluator rotation matrix must be finite", "infinite matrix entry");
    // A NaN reaching the vector from a state stays NaN: no latitude of 90.
    FixedRoute nan_route{{Vec3{kNaN, 1e8, 1e8}}};
    const auto res = apparent_positions_with_geometric_speed({"Mars"}, S, nan_route.fn(),
                                                             Mat3::identity(), kEpoch, 23.4);
    check(std::isnan(res[0].latitude_deg) && std::isnan(res[0].longitude_deg) &&
              std::isnan(res[0].distance_km),
          "a NaN position gives NaN longitude, latitude and distance");
    S[8][4] = kNaN;
    const auto slow = apparent_positions_with_geometric_speed({"Mars"}, S, r.fn(),
                                                              Mat3::identity(), kEpoch, 23.4);
    check(std::isnan(slow[0].speed_deg_per_day) && !slow[0].retrograde,
          "a NaN velocity gives a NaN speed that is not retrograde");
    for (double bad : {0.0, -1.0, kNaN, std::numeric_limits<double>::infinity()}) {
        check_throws<std::invalid_argument>(
            [&] { require_valid_rate_step(bad); },
            "native planetary evaluator rate_step_days must be finite and greater than 0",
            "bad rate step " + std::to_string(bad));
    }
    require_valid_rate_step(1e-6);
}

void check_speeds() {
    // A body on a circle of radius R about the Earth at angular rate w, in a
    // plane tilted by the obliquity: its ecliptic longitude rate is w.
    PublicStates S = spread_states();
    const double R = 2.0 * kAuKm, w = 0.01, a = 0.7, eps_deg = 23.4;
    const double eps = eps_deg * kDegreesToRadians;
    const double x = R * std::cos(a), y = R * std::sin(a);
    const double vx = -R * w * std::sin(a), vy = R * w * std::cos(a);
    // Ecliptic (x, y, 0) into equatorial axes: y_eq = y cos eps, z_eq = y sin eps.
    S[12] = state(x, y * std::cos(eps), y * std::sin(eps), vx, vy * std::cos(eps),
                  vy * std::sin(eps));
    FixedRoute r{{pos(S[12])}};
    const auto res = apparent_positions_with_geometric_speed({"Neptune"}, S, r.fn(),
                                                             Mat3::identity(), kEpoch, eps_deg);
    const double expected = w * kRadiansToDegrees;
    check(std::fabs(res[0].speed_deg_per_day - expected) < 1e-12 * expected,
          "geometric speed of a circular motion in the ecliptic");
    check(!res[0].retrograde, "prograde motion is not retrograde");
    // The matrix turns the longitude but not the geometric speed: here a turn
    // by 0.5 rad about the ecliptic pole.
    const Mat3 about_ecliptic_pole =
        Mat3::mul_mat(Mat3::rot_x(-eps), Mat3::mul_mat(Mat3::rot_z(0.5), Mat3::rot_x(eps)));
    const auto turned = apparent_positions_with_geometric_speed(
        {"Neptune"}, S, r.fn(), about_ecliptic_pole, kEpoch, eps_deg);
    check(same_bits(turned[0].speed_deg_per_day, res[0].speed_deg_per_day),
          "the matrix does not change the geometric speed");
    check(std::fabs(std::fmod(res[0].longitude_deg - turned[0].longitude_deg + 360.0, 360.0) -
                    0.5 * kRadiansToDegrees) < 1e-6,
          "a turn by 0.5 rad about the ecliptic pole lowers the longitude by 0.5 rad");
    // Retrograde motion.
    S[12][3] = -vx;
    S[12][4] = -vy * std::cos(eps);
    S[12][5] = -vy * std::sin(eps);
    const auto back = apparent_positions_with_geometric_speed({"Neptune"}, S, r.fn(),
                                                              Mat3::identity(), kEpoch, eps_deg);
    check(back[0].retrograde && back[0].speed_deg_per_day < 0, "retrograde motion is flagged");
    // A body at the ecliptic pole of the Earth has no longitude rate.
    S[11] = state(0, -1e-10 * std::sin(eps), 1e-10 * std::cos(eps), 5, 5, 5);
    S[11][0] = 0.0;
    FixedRoute pole{{Vec3{1e8, 0, 0}}};
    const auto polar = apparent_positions_with_geometric_speed({"Uranus"}, S, pole.fn(),
                                                               Mat3::identity(), kEpoch, eps_deg);
    check(polar[0].speed_deg_per_day == 0.0, "speed 0 when x^2 + y^2 <= 1e-18");

    check(finite_difference_longitude_speed(359.0, 1.0, 0.5) == 2.0,
          "359 -> 1 over two half days is +2 per day");
    check(finite_difference_longitude_speed(1.0, 359.0, 0.5) == -2.0, "1 -> 359 is -2 per day");
    check(finite_difference_longitude_speed(10.0, 190.0, 1.0) == -90.0,
          "a difference of 180 wraps to -180");
    check(finite_difference_longitude_speed(190.0, 10.0, 1.0) == -90.0,
          "a difference of -180 stays -180");
}

void check_duplicates() {
    const PublicStates S = spread_states();
    FixedRoute r{{Vec3{3e8, 1e8, 1e7}, Vec3{3e8, 1e8, 1e7}, Vec3{1e8, 0, 0}}};
    const auto res = apparent_positions_with_geometric_speed({"Venus", "Venus", "Sun"}, S, r.fn(),
                                                             Mat3::identity(), kEpoch, 23.4);
    check(res.size() == 3 && res[0].body == "Venus" && res[2].body == "Sun",
          "one record per request, in order");
    check(same_bits(res[0].longitude_deg, res[1].longitude_deg) &&
              same_bits(res[0].latitude_deg, res[1].latitude_deg) &&
              same_bits(res[0].distance_km, res[1].distance_km),
          "a body named twice gives two equal records");
    check(apparent_positions_with_geometric_speed({}, S, r.fn(), Mat3::identity(), kEpoch, 23.4)
              .empty(),
          "no bodies, no records");
}


}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::strcmp(argv[1], "selftest") != 0) {
        std::fprintf(stderr, "usage: apparent_position_probe selftest\n");
        return 2;
    }
    try {
        check_name_and_route_order();
        check_light_time_passes();
        check_sun_and_moon_only_aberrated();
        check_deflector_lists();
        check_deflection_size_and_thresholds();
        check_zero_vector_and_wrap();
        check_non_finite();
        check_speeds();
        check_duplicates();
    } catch (const std::exception& e) {
        std::printf("FAILED: unexpected exception: %s\n", e.what());
        return 1;
    }
    if (g_failures == 0) {
        std::printf("ok\n");
        return 0;
    }
    return 1;
}
