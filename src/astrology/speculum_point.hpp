// One chart point as the primary directions see it.
#pragma once

#include <string>

namespace zarnu::native {

// A speculum point: equatorial place, hour angle and semi-arcs of a body or
// sensitive point for the chart's place and moment. A plain record: nothing
// is checked on construction or assignment; the routines that read a field
// test it. Angles in degrees.
struct NativeSpeculumPoint {
    std::string name;         // label, carried unchanged
    double lon = 0.0;         // ecliptic longitude, carried unchanged
    double lat = 0.0;         // ecliptic latitude, carried unchanged
    double ra = 0.0;          // right ascension
    double dec = 0.0;         // declination
    double ha = 0.0;          // hour angle, negative east of the meridian
    double dsa = 0.0;         // diurnal semi-arc
    double nsa = 0.0;         // nocturnal semi-arc
    bool upper = true;        // measured in the diurnal arc (above the horizon)
    double f = 0.0;           // Placidian temporal fraction: hour angle in semi-arcs
    bool is_eastern = false;  // east of the meridian
};

}  // namespace zarnu::native
