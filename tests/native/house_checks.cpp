// Native checks of the house cusp constructions where Python reaches them
// only through whole cusp lists, or not at all: the choice between a house
// circle's two ecliptic crossings (the side rule, the quadrant rule at its
// edges, the zero crossing line) and the Placidus solver's stop on a flat
// objective.
//
//   house_checks    runs the checks; prints "ok" and exits 0, or prints each
//                   failure and exits 1
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "astrology/angles.hpp"
#include "astrology/house_circles.hpp"
#include "astrology/placidus.hpp"
#include "check.hpp"

using namespace zarnu::native;

namespace {

bool near(double a, double b, double tol = 1e-12) {
    const double d = std::fabs(std::fmod(a - b + 540.0, 360.0) - 180.0);
    return d < tol;
}

// A frame whose zenith is the celestial pole: with obliquity 0 every
// equator point lies on its horizon.
HorizonFrame polar_frame() { return HorizonFrame{Vec3{0.0, 0.0, 1.0}, Vec3{0.0, 1.0, 0.0}}; }

void side_rule() {
    const HorizonFrame frame = polar_frame();
    // u at altitude 45 degrees and longitude 0, v below at longitude 180:
    // each side takes its own candidate, even outside the quadrant.
    const Vec3 x{1.0, 0.0, 1.0};
    check(choose_intersection(x, true, 90.0, 180.0, 0.0, frame) == 0.0,
          "an upper request keeps the candidate above the horizon");
    check(near(choose_intersection(x, false, 270.0, 300.0, 0.0, frame), 180.0),
          "a lower request keeps the candidate below the horizon");
    const Vec3 flipped{-1.0, 0.0, -1.0};
    check(near(choose_intersection(flipped, true, 90.0, 180.0, 0.0, frame), 0.0),
          "an upper request takes the second candidate when it is the one above");
}

void quadrant_rule() {
    const HorizonFrame frame = polar_frame();
    const Vec3 at_90{0.0, 1.0, 0.0};  // candidates at 90 and 270, both on the horizon
    check(choose_intersection(at_90, true, 90.0, 180.0, 0.0, frame) == 90.0,
          "a candidate exactly at the start is inside the quadrant");
    check(choose_intersection(at_90, true, 180.0, 90.0, 0.0, frame) == 270.0,
          "a candidate exactly at the end is outside the quadrant");
    check(choose_intersection(at_90, true, 60.0, 80.0, 0.0, frame) == 90.0,
          "outside the quadrant the candidate nearer its middle wins");
    check(choose_intersection(at_90, true, 250.0, 260.0, 0.0, frame) == 270.0,
          "the second candidate when it is nearer the middle");
    check(choose_intersection(at_90, true, 0.0, 0.0, 0.0, frame) == 90.0,
          "an empty quadrant on a tie keeps the first candidate");
    const Vec3 at_270{0.0, -1.0, 0.0};
    check(choose_intersection(at_270, false, 0.0, 0.0, 0.0, frame) == 270.0,
          "an empty quadrant on a tie keeps the first candidate, whichever it is");
    check(choose_intersection(at_90, true, 100.0, 100.0, 0.0, frame) == 90.0,
          "an empty quadrant: the candidate nearer its start");
}

void zero_line() {
    const HorizonFrame frame = polar_frame();
    try {
        choose_intersection(Vec3{0.0, 0.0, 0.0}, true, 0.0, 90.0, 23.44, frame);
        check(false, "a zero crossing line is refused");
    } catch (const std::runtime_error& e) {
        check(std::string(e.what()) == "Vec3::unit: cannot normalise a zero vector",
              "a zero crossing line gives the Vec3::unit error");
    }
}

void horizon_request() {
    // The circle through armc + 90 with the latitude as pole height is the
    // horizon itself: the quadrant rule picks the ascendant or descendant.
    const double armcs[] = {0.0, 33.0, 145.0, 290.0};
    const double lats[] = {-50.0, 12.0, 47.0};
    for (const double armc : armcs) {
        for (const double lat : lats) {
            const double eps = 23.44;
            const HorizonFrame frame = make_horizon_frame(armc, lat);
            const double asc = asc_from_armc(armc, eps, lat);
            const double mc = mc_from_armc(armc, eps);
            const double ic = mc + 180.0;
            check(near(house_circle_cusp(frame, false, armc + 90.0, lat, eps, asc, ic), asc, 1e-9),
                  "the horizon requested from the ascendant gives the ascendant");
            check(near(house_circle_cusp(frame, true, armc + 90.0, lat, eps, mc + 180.0, asc + 180.0),
                       asc + 180.0, 1e-9),
                  "the horizon requested from the IC gives the descendant");
        }
    }
}

void placidus_flat_objective() {
    // Obliquity 90 degrees with a zero cosine at the equator: at the start
    // (longitude 0) the right ascension does not move with the longitude and
    // the semi-arc is fixed, so the derivative is 0 and the start is kept. A
    // Newton step there would be infinite and move the point by pi/3.
    PlacidusSetup s;
    s.armc_rad = 0.0;
    s.obliquity_rad = 1.5707963267948966;
    s.cos_obliquity = 0.0;
    s.lat_rad = 0.0;
    s.asc_semi_arc_rad = 0.0;
    check(placidus_diurnal_cusp(s, 0.3333333333333333) == 0.0,
          "a flat objective at the start returns the start");
}

}  // namespace

int main() {
    side_rule();
    quadrant_rule();
    zero_line();
    horizon_request();
    placidus_flat_objective();
    if (g_failures == 0) {
        std::printf("ok\n");
        return 0;
    }
    return 1;
}
