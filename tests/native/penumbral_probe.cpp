// Native probes of the penumbral geometry that Python cannot reach: the
// evaluation budget of the envelope search and the rounding bound of a
// generator's disc.
//
//   penumbral_probe evaluations   reads lines of 31 numbers (a basis row of
//                                 15, a before row and an after row of 8) and
//                                 prints, per line, the smallest evaluation
//                                 budget with which the envelope search
//                                 completes and its number of candidates
//   penumbral_probe budget N      the same lines, searched with budget N:
//                                 prints "ok COUNT" or "error: TEXT"
//   penumbral_probe disc          reads lines of 16 numbers (a basis row and
//                                 an azimuth in rad) and prints the disc
//                                 (km^2) and its rounding bound, 17 digits
//   penumbral_probe selftest      checks the Earth point of single generators
//                                 (floors, modes, the lunar-radius margin,
//                                 longitudes at the seams, azimuth
//                                 reduction); prints "ok" or each failure
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "search/penumbral_envelope.hpp"
#include "search/penumbral_geometry.hpp"
#include "check.hpp"

using namespace zarnu::native;

namespace {

struct Rows {
    PenumbralShadowBasisRow shadow{};
    PenumbralShadowRow before{};
    PenumbralShadowRow after{};
};

bool read_rows(const std::string& line, Rows& rows) {
    std::istringstream in(line);
    for (double& x : rows.shadow) {
        if (!(in >> x)) return false;
    }
    for (double& x : rows.before) {
        if (!(in >> x)) return false;
    }
    for (double& x : rows.after) {
        if (!(in >> x)) return false;
    }
    return true;
}

// Candidates found with this budget, or -1 when the search gave up on it.
long search_with(const Rows& rows, std::size_t budget, std::string* error) {
    try {
        return static_cast<long>(penumbral_envelope_candidates(rows.shadow, rows.before, rows.after, budget).size());
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return -1;
    }
}

// Runs each line of rows on stdin through the search with the given budget;
// with budget 0, finds the smallest budget that completes.
int search_lines(std::size_t n) {
    std::string line;
    while (std::getline(std::cin, line)) {
        Rows rows;
        if (!read_rows(line, rows)) continue;
        std::string error;
        const long count = search_with(rows, n == 0 ? kPenumbralEnvelopeEvaluationBudget : n, &error);
        if (count < 0) {
            std::printf("error: %s\n", error.c_str());
        } else if (n != 0) {
            std::printf("ok %ld\n", count);
        } else {
            std::size_t lo = 0, hi = kPenumbralEnvelopeEvaluationBudget;  // lo fails, hi completes
            while (hi - lo > 1) {
                const std::size_t mid = lo + (hi - lo) / 2;
                (search_with(rows, mid, nullptr) >= 0 ? hi : lo) = mid;
            }
            std::printf("%zu %ld\n", hi, count);
        }
    }
    return 0;
}

int disc() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        PenumbralShadowBasisRow row{};
        double azimuth = 0.0;
        bool ok = true;
        for (double& x : row) ok = ok && static_cast<bool>(in >> x);
        ok = ok && static_cast<bool>(in >> azimuth);
        if (!ok) continue;
        const PenumbralGeneratorLine g = penumbral_generator_line(row, azimuth);
        std::printf("%.17g %.17g\n", g.disc_km2, penumbral_disc_rounding_km2(g));
    }
    return 0;
}

// A basis row of offset 0 and slope 0: every generator is the axis itself,
// the line p + t axis.
PenumbralShadowBasisRow line_row(double px, double py, double pz, double ax, double ay, double az,
                                 double projection) {
    // The axis is x or z: u, v are y, z or x, y.
    if (ax != 0.0) {
        return {px, py, pz, ax, ay, az, 0.0, 0.0, projection, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
    }
    return {px, py, pz, ax, ay, az, 0.0, 0.0, projection, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0};
}

bool throws_text(const PenumbralShadowBasisRow& row, bool midpoint, const char* text) {
    try {
        (void)generator_earth_point(row, midpoint, 0.0);
    } catch (const std::runtime_error& e) {
        return std::strcmp(e.what(), text) == 0;
    }
    return false;
}

int selftest() {
    const double a = kWgs84EquatorialRadiusKm;
    const char* beyond = "penumbral generator has no physical Earth intersection beyond the Moon";

    // The polar axis itself, from above: longitude 0 at the pole.
    {
        const auto p = generator_earth_point(line_row(0.0, 0.0, 10000.0, 0.0, 0.0, -1.0, -384400.0), false, 0.0);
        check(p.has_value(), "the polar axis has a point");
        if (p) {
            check(std::hypot(p->xyz_itrf_km[0], p->xyz_itrf_km[1]) == 0.0, "polar point on the axis");
            check(p->longitude_deg == 0.0, "polar longitude is 0");
            check(std::fabs(p->latitude_deg - 90.0) < 1e-12, "polar latitude is 90");
        }
    }
    // A line along -z at x = -3000, y = +0: longitude -180, never +180.
    {
        const auto p = generator_earth_point(line_row(-3000.0, 0.0, 10000.0, 0.0, 0.0, -1.0, -384400.0), false, 0.0);
        check(p.has_value() && p->longitude_deg == -180.0, "longitude at y = +0, x < 0 is -180");
    }
    // Nearest mode skips an intersection before the axis projection and
    // takes the far one; midpoint mode needs the midpoint beyond it.
    {
        const auto row = line_row(10000.0, 0.0, 0.0, -1.0, 0.0, 0.0, 10000.0);
        const auto p = generator_earth_point(row, false, 0.0);
        check(p.has_value() && std::fabs(p->xyz_itrf_km[0] + a) < 1e-9, "nearest beyond the projection is the far one");
        check(!generator_earth_point(line_row(10000.0, 0.0, 0.0, -1.0, 0.0, 0.0, 10000.0 + 1e-6), true, 0.0),
              "midpoint before the projection gives no point");
        const auto mid = generator_earth_point(line_row(10000.0, 0.0, 0.0, -1.0, 0.0, 0.0, -384400.0), true, 0.0);
        check(mid.has_value() && std::fabs(mid->xyz_itrf_km[0]) < 1e-9, "midpoint mode gives the chord's midpoint");
        check(!generator_earth_point(line_row(10000.0, 0.0, 0.0, -1.0, 0.0, 0.0, 16378.137 + 1.0), false, 0.0),
              "both intersections before the projection give no point");
    }
    // The lunar-radius margin: the near intersection is at t = 10000 - a.
    {
        const double t1 = 10000.0 - a;
        check(throws_text(line_row(10000.0, 0.0, 0.0, -1.0, 0.0, 0.0, t1 - 1737.4 + 1e-6), false, beyond),
              "an intersection just inside one lunar radius is refused");
        check(!throws_text(line_row(10000.0, 0.0, 0.0, -1.0, 0.0, 0.0, t1 - 1737.4 - 1e-6), false, beyond),
              "an intersection just beyond one lunar radius is accepted");
    }
    // The disc floor: a line 3.9e-11 km outside the equator (disc about
    // -5e-7 km^2) still has a point at t = E; 1.6e-10 km outside (-2e-6) none.
    {
        const auto near = generator_earth_point(line_row(10000.0, a + 3.9e-11, 0.0, -1.0, 0.0, 0.0, -384400.0), false, 0.0);
        check(near.has_value(), "a line just off the limb has a point");
        if (near) {
            check(near->signed_half_chord_sq_km2 < 0.0 && near->signed_half_chord_sq_km2 > -1e-6,
                  "its signed half chord is small and negative");
            check(std::fabs(near->xyz_itrf_km[0]) < 1e-6, "it lies at the midpoint t = E");
        }
        check(!generator_earth_point(line_row(10000.0, a + 1.6e-10, 0.0, -1.0, 0.0, 0.0, -384400.0), false, 0.0),
              "a line farther off the limb has no point");
        check(!generator_earth_point(line_row(10000.0, 2.0 * a, 0.0, -1.0, 0.0, 0.0, -384400.0), false, 0.0),
              "a line far off the Earth has no point");
        check(generator_half_chord_sq_km2(line_row(10000.0, 2.0 * a, 0.0, -1.0, 0.0, 0.0, -384400.0), 0.0) < 0.0,
              "and a negative half chord");
    }
    // The azimuth is reduced to [0, 2 pi).
    {
        const auto p = generator_earth_point(line_row(10000.0, 0.0, 0.0, -1.0, 0.0, 0.0, -384400.0), false, -0.5);
        check(p.has_value() && p->azimuth_rad == std::fmod(-0.5, kTwoPi) + kTwoPi, "azimuth -0.5 becomes 2 pi - 0.5");
        check(reduce_azimuth_rad(-1e-300) == 0.0, "a tiny negative azimuth reduces to 0, not 2 pi");
        check(reduce_azimuth_rad(kTwoPi) == 0.0 && reduce_azimuth_rad(7.0) == 7.0 - kTwoPi, "reduction of positive azimuths");
    }
    // A direction that is not finite.
    {
        auto row = line_row(10000.0, 0.0, 0.0, -1.0, 0.0, 0.0, -384400.0);
        row[7] = 1e300;   // D = axis + slope r overflows m
        check(throws_text(row, false, "ellipsoid-intersection line has no finite direction"),
              "an overflowing direction is refused");
    }
    if (g_failures == 0) {
        std::printf("ok\n");
    }
    return g_failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "evaluations") == 0) return search_lines(0);
    if (argc >= 3 && std::strcmp(argv[1], "budget") == 0) {
        const std::size_t n = std::strtoull(argv[2], nullptr, 10);
        if (n > 0) return search_lines(n);
    }
    if (argc >= 2 && std::strcmp(argv[1], "disc") == 0) return disc();
    if (argc >= 2 && std::strcmp(argv[1], "selftest") == 0) return selftest();
    std::fprintf(stderr, "usage: penumbral_probe evaluations | budget N | disc | selftest\n");
    return 2;
}
