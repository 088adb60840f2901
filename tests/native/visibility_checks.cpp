// Native checks of the Sun-at-altitude solve that Python cannot reach: which
// failures inside the root search mean "no crossing" and which pass on. Run
// as `visibility_checks <check>`; prints what failed and exits non-zero on
// failure. Run by tests/test_topocentric_altitude.py.
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ephemeris/evaluator.hpp"
#include "foundation/constants.hpp"
#include "foundation/coordinates.hpp"
#include "foundation/earth_orientation.hpp"
#include "foundation/mat3.hpp"
#include "foundation/nutation.hpp"
#include "search/heliacal.hpp"
#include "search/topocentric_altitude.hpp"
#include "check.hpp"

using namespace zarnu::native;

namespace {

// A body fixed on the sky at 1 au in the direction (ra, dec) that, once
// armed, fails with the chosen error at every epoch that fails_at accepts.
class FixedBody final : public IEvaluator {
public:
    FixedBody(double ra_deg, double dec_deg) {
        const double ra = ra_deg * 0.017453292519943295;
        const double dec = dec_deg * 0.017453292519943295;
        position_ = {1.496e8 * std::cos(dec) * std::cos(ra), 1.496e8 * std::cos(dec) * std::sin(ra),
                     1.496e8 * std::sin(dec)};
    }

    std::function<bool(double)> fails_at;
    std::function<void()> fail;

    void compute_state(StateVector& out, double jd) const override {
        if (fail && fails_at(jd)) {
            fail();
        }
        out = StateVector{position_[0], position_[1], position_[2], 0.0, 0.0, 0.0};
    }

private:
    std::array<double, 3> position_{};
};

void register_zero_nutation() {
    NutationTerm term;
    term.argument_count = 1;
    term.multipliers[0] = 1;
    set_nutation_2000a_tables({term}, {term}, 1, 1);
}

void check_root_search_errors() {
    register_zero_nutation();
    const double midnight = 2460676.5;
    const double lat = 40.0;
    const double lon = 0.0;
    // Transits near 9h UT on 2025 January 1 at longitude 0: it rises in the
    // morning window.
    FixedBody body(235.5, 0.0);
    // Pick the half day in which the body's altitude rises (or sets) and a
    // target between its end altitudes.
    const double a = target_topocentric_altitude(body, midnight, lat, lon, 1013.25, 10.0, false,
                                                 0.0, nullptr);
    const double m = target_topocentric_altitude(body, midnight + 0.5, lat, lon, 1013.25, 10.0,
                                                 false, 0.0, nullptr);
    const bool morning = a < m;
    const double target = 0.5 * (a + m);
    const std::optional<double> clean =
        find_sun_at_alt(body, midnight, lat, lon, target, morning, 0.0, nullptr);
    CHECK(clean.has_value());

    // Fail everywhere inside the window, not at its ends.
    body.fails_at = [midnight](double jd) { return jd > midnight + 1e-6 && jd < midnight + 0.5 - 1e-6; };
    body.fail = [] { throw std::invalid_argument("SPK evaluator epoch is outside descriptor coverage"); };
    CHECK(!find_sun_at_alt(body, midnight, lat, lon, target, morning, 0.0, nullptr).has_value());
    body.fail = [] { throw std::runtime_error("brent_root: root not bracketed"); };
    CHECK(!find_sun_at_alt(body, midnight, lat, lon, target, morning, 0.0, nullptr).has_value());
    body.fail = [] { throw std::out_of_range("lookup"); };
    CHECK(!find_sun_at_alt(body, midnight, lat, lon, target, morning, 0.0, nullptr).has_value());

    // Running out of memory is not "no crossing": it reaches the caller,
    // through the heliacal searches too.
    body.fail = [] { throw std::bad_alloc(); };
    bool passed_on = false;
    try {
        find_sun_at_alt(body, midnight, lat, lon, target, morning, 0.0, nullptr);
    } catch (const std::bad_alloc&) {
        passed_on = true;
    }
    CHECK(passed_on);
}

void check_heliacal_passes_bad_alloc() {
    register_zero_nutation();
    // The Sun rises each morning (as above) with the star 35 degrees west of
    // it. It fails everywhere but at the days' midnights and noons (UT = TT
    // here), where the elongation and the window ends are evaluated, so the
    // failure meets the morning's root search.
    FixedBody sun(235.5, 0.0);
    FixedBody star(200.0, 0.0);
    const double jd_start = 2460676.5;
    const double midnight = jd_start;
    std::optional<double> clean =
        find_sun_at_alt(sun, midnight, 40.0, 0.0, -1.0, true, 0.0, nullptr);
    CHECK(clean.has_value());
    sun.fails_at = [](double jd) { return std::fmod(2.0 * jd, 1.0) != 0.0; };
    sun.fail = [] { throw std::bad_alloc(); };
    bool passed_on = false;
    try {
        search_heliacal_rising(star, sun, jd_start, 40.0, 0.0, 1.0, 5, 0.0, nullptr, 0.0,
                               nullptr);
    } catch (const std::bad_alloc&) {
        passed_on = true;
    }
    CHECK(passed_on);
    // An evaluator error there only means no morning: nothing is found.
    sun.fail = [] { throw std::invalid_argument("outside coverage"); };
    const HeliacalEvent event = search_heliacal_rising(star, sun, jd_start, 40.0, 0.0, 1.0, 5,
                                                       0.0, nullptr, 0.0, nullptr);
    CHECK(!event.is_found);
    CHECK(event.event_kind == "heliacal_rising");
}

// A body at a fixed geocentric position (km, ICRS axes).
class PointBody final : public IEvaluator {
public:
    explicit PointBody(const Vec3& p) : p_(p) {}
    void compute_state(StateVector& out, double) const override {
        out = StateVector{p_.x, p_.y, p_.z, 0.0, 0.0, 0.0};
    }

private:
    Vec3 p_;
};

// The altitude model's site at zero height, WGS-84 e^2 written as
// 0.00669437999014133: N = a / sqrt(1 - e^2 sin^2 lat), (N cos lat cos LST,
// N cos lat sin LST, (1 - e^2) N sin lat).
Vec3 model_site_km(double lst_deg, double lat_deg) {
    double sl, cl, sp, cp;
    ::sincos(lst_deg * kDegreesToRadians, &sl, &cl);
    ::sincos(lat_deg * kDegreesToRadians, &sp, &cp);
    const double n = 6378.137 / std::sqrt(1.0 - (0.00669437999014133 * sp) * sp);
    return Vec3{(n * cp) * cl, (n * cp) * sl, (n * 0.9933056200098587) * sp};
}

// The same site with the geodetic conversion's e^2, 0.0066943799901413165.
Vec3 conversion_site_km(double lst_deg, double lat_deg) {
    return geodetic_to_cartesian_wgs84(lst_deg, lat_deg, 0.0);
}

// The altitude (degrees, unrefracted, UT = TT) of the body at p from the site
// that site_km gives, put together from the Earth-orientation pieces in the
// altitude model's order.
double altitude_from_pieces(const Vec3& p, double jd, double lat_deg, double lon_deg,
                            Vec3 (*site_km)(double, double)) {
    const double eps_a = mean_obliquity_p03(jd) * kDegreesToRadians;
    const NutationAngles nut = nutation_2000a_rad(jd);
    const double eps = eps_a + nut.deps;
    const Mat3 n = Mat3::mul_mat(Mat3::mul_mat(Mat3::rot_x(-eps), Mat3::rot_z(-nut.dpsi)),
                                 Mat3::rot_x(eps_a));
    const Vec3 r = Mat3::mul_vec(n, Mat3::mul_vec(bias_precession_matrix(jd, eps_a), p));
    const double lst_deg =
        apparent_sidereal_time(jd, nut.dpsi * kRadiansToDegrees, eps * kRadiansToDegrees) + lon_deg;
    const Vec3 o = site_km(lst_deg, lat_deg);
    const Vec3 t{(r.x - o.x) / kAstronomicalUnitKm, (r.y - o.y) / kAstronomicalUnitKm,
                 (r.z - o.z) / kAstronomicalUnitKm};
    const double dec = std::asin(std::fmax(-1.0, std::fmin(1.0, t.z / t.norm())));
    const double hour_angle = lst_deg * kDegreesToRadians - std::atan2(t.y, t.x);
    const double lat = lat_deg * kDegreesToRadians;
    const double sin_h = std::cos(dec) * std::cos(lat) * std::cos(hour_angle) +
                         std::sin(dec) * std::sin(lat);
    return std::asin(std::fmax(-1.0, std::fmin(1.0, sin_h))) * kRadiansToDegrees;
}

void check_altitude_site() {
    register_zero_nutation();
    const double jd = 2460676.8;
    const double lon = 31.24;
    // A body some 20 km up and 40 km off the site: its altitude shows every
    // bit of the site vector. It must be the altitude from the model's site
    // at every latitude, the ones where the two roundings of e^2 give
    // different altitudes among them.
    // Where the site stands at jd, near enough: the frame of date is some
    // 0.3 degree from the ICRS.
    const double lst = apparent_sidereal_time(jd, 0.0, mean_obliquity_p03(jd)) + lon;
    int differing = 0;
    for (int i = -9000; i <= 9000; i += 7) {
        const double lat = i / 100.0;
        const Vec3 above = conversion_site_km(lst, lat);
        const Vec3 p{above.x * 1.003 + 7.0, above.y * 1.003 - 5.0, above.z * 1.003};
        const PointBody body(p);
        const double altitude =
            target_topocentric_altitude(body, jd, lat, lon, 1013.25, 10.0, false, 0.0, nullptr);
        const double expected = altitude_from_pieces(p, jd, lat, lon, model_site_km);
        if (expected != altitude_from_pieces(p, jd, lat, lon, conversion_site_km)) {
            ++differing;
        }
        check(altitude == expected, "altitude at latitude " + std::to_string(lat));
    }
    CHECK(differing >= 10);
}

}  // namespace

int main(int argc, char** argv) {
    const std::map<std::string, void (*)()> checks = {
        {"root_search_errors", check_root_search_errors},
        {"heliacal_passes_bad_alloc", check_heliacal_passes_bad_alloc},
        {"altitude_site", check_altitude_site},
    };
    return run_named_check(argc, argv, "visibility_checks", checks);
}
