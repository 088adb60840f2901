#include "astrology/under_pole_arcs.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "astrology/angle_reductions.hpp"
#include "astrology/under_pole_terms.hpp"
#include "foundation/constants.hpp"

namespace zarnu::native {

namespace {

// Refuses a spherical argument that is not finite or lies beyond the domain
// tolerance; what names the quantity at the head of the message.
void check_spherical_argument(double s, const char* what) {
    if (!std::isfinite(s)) {
        throw std::invalid_argument(std::string(what) + " requires a finite spherical argument");
    }
    if (s < -kSphericalDomainTolerance || s > kSphericalDomainTolerance) {
        throw std::domain_error(std::string(what) + " has no real spherical solution");
    }
}

// asin of a spherical argument, in degrees: refused as above, clamped to
// [-1, 1] inside the tolerance.
double spherical_asin_deg(double s, const char* what) {
    check_spherical_argument(s, what);
    return under_pole::clamped_asin_deg(s);
}

// The first character of a method string as its UTF-8 bytes; a byte that
// begins no well-formed UTF-8 sequence is shown as \xNN, so the message
// stays readable text.
std::string leading_character(const std::string& code) {
    const auto lead = static_cast<unsigned char>(code[0]);
    std::size_t length = 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
    } else if (lead >= 0x80) {
        length = 0;
    }
    bool well_formed = length > 0 && length <= code.size();
    for (std::size_t k = 1; well_formed && k < length; ++k) {
        const auto next = static_cast<unsigned char>(code[k]);
        // Continuation bytes; the second byte after E0, ED, F0 and F4 is
        // narrower (no overlong forms, no surrogates, nothing past U+10FFFF).
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (k == 1) {
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        }
        well_formed = next >= low && next <= high;
    }
    if (well_formed) {
        return code.substr(0, length);
    }
    static const char digits[] = "0123456789ABCDEF";
    return std::string("\\x") + digits[lead >> 4] + digits[lead & 0x0F];
}

bool latitude_in_open_range(double geo_lat) {
    return std::isfinite(geo_lat) && geo_lat > -90.0 && geo_lat < 90.0;
}

// The routines below take the trigonometric values that a pair shares (of
// the latitude, the declinations and the poles) from their caller, so one
// pair evaluates each of them once; the scalar entries compute them
// themselves. Either way the arithmetic, and so every bit, is the same.

double sin_zenith_distance_of(double dec, double ha, double geo_lat, double sin_phi,
                              double cos_phi) {
    if (!latitude_in_open_range(geo_lat)) {
        throw std::invalid_argument(
            "Campanus-Regiomontanus geometry requires geographic latitude in (-90, 90)");
    }
    if (!std::isfinite(dec) || !std::isfinite(ha)) {
        throw std::invalid_argument(
            "Campanus-Regiomontanus geometry requires finite equatorial coordinates");
    }
    const double d = dec * kDegreesToRadians;
    const double h = ha * kDegreesToRadians;
    const double cos_d = std::cos(d);
    const double a = cos_d * std::sin(h);
    const double b = cos_phi * cos_d * std::cos(h) + sin_phi * std::sin(d);
    const double r = std::hypot(a, b);
    if (r <= kHorizonAxisTolerance) {
        if (std::fabs(dec) >= kAxisPoleDeclination && std::fabs(geo_lat) <= kAxisEquatorLatitude) {
            return 1.0;
        }
        throw std::domain_error("Campanus-Regiomontanus house circle is singular at the horizon axis");
    }
    return std::fabs(a) / r;
}

double regiomontanus_pole_of(double dec, double ha, double geo_lat, double sin_phi,
                             double cos_phi) {
    const double sine = sin_zenith_distance_of(dec, ha, geo_lat, sin_phi, cos_phi);
    return spherical_asin_deg(sin_phi * sine, "Campanus-Regiomontanus pole");
}

double topocentric_pole_of(double ha, double dsa, double nsa, bool upper, double geo_lat,
                           double tan_phi) {
    if (!latitude_in_open_range(geo_lat)) {
        throw std::invalid_argument("Topocentric pole requires geographic latitude in (-90, 90)");
    }
    if (!std::isfinite(ha)) {
        throw std::invalid_argument("Topocentric pole requires finite equatorial coordinates");
    }
    // Distance from the meridian the point is measured from, and its semi-arc.
    const double x = upper ? std::fabs(ha) : 180.0 - std::fabs(ha);
    const double s = upper ? dsa : nsa;
    if (s <= kLeastSemiArc) {
        throw std::domain_error("Topocentric pole requires a non-zero semi-arc");
    }
    return std::atan(tan_phi * x / s) * kRadiansToDegrees;
}

using under_pole::tan_deg;

}  // namespace

namespace under_pole {

double ascension_under(double ra, double dec, double tan_dec, double pole_deg, double tan_pole,
                       bool is_eastern) {
    if (!std::isfinite(ra) || !std::isfinite(dec) || !std::isfinite(pole_deg)) {
        throw std::invalid_argument("Oblique ascension under pole requires finite coordinates");
    }
    // The ascensional difference under the pole, asin x: its argument
    // checked, then the arithmetic that the matrix repeats.
    const double x = tan_dec * tan_pole;
    check_spherical_argument(x, "Oblique ascension under pole");
    return checked_ascension(ra, x, is_eastern);
}

LatitudeTerms latitude_terms(double geo_lat, UnderPoleMethod law) {
    LatitudeTerms lat;
    lat.geo_lat = geo_lat;
    lat.law = law;
    const double phi = geo_lat * kDegreesToRadians;
    if (law == UnderPoleMethod::topocentric) {
        lat.tan_phi = std::tan(phi);
    } else {
        lat.sin_phi = std::sin(phi);
        lat.cos_phi = std::cos(phi);
    }
    return lat;
}

PointTerms point_terms(const NativeSpeculumPoint& p, double tan_dec, const LatitudeTerms& lat) {
    PointTerms terms;
    terms.pole = lat.law == UnderPoleMethod::topocentric
                     ? topocentric_pole_of(p.ha, p.dsa, p.nsa, p.upper, lat.geo_lat, lat.tan_phi)
                     : regiomontanus_pole_of(p.dec, p.ha, lat.geo_lat, lat.sin_phi, lat.cos_phi);
    terms.tan_pole = tan_deg(terms.pole);
    terms.own_w = ascension_under(p.ra, p.dec, tan_dec, terms.pole, terms.tan_pole, p.is_eastern);
    return terms;
}

}  // namespace under_pole

double campanus_regio_sin_zenith_distance(double dec, double ha, double geo_lat) {
    const double phi = geo_lat * kDegreesToRadians;
    return sin_zenith_distance_of(dec, ha, geo_lat, std::sin(phi), std::cos(phi));
}

double regiomontanus_pole_height(double dec, double ha, double geo_lat) {
    const double phi = geo_lat * kDegreesToRadians;
    return regiomontanus_pole_of(dec, ha, geo_lat, std::sin(phi), std::cos(phi));
}

double topocentric_pole_height(double ha, double dsa, double nsa, bool upper, double geo_lat) {
    return topocentric_pole_of(ha, dsa, nsa, upper, geo_lat, tan_deg(geo_lat));
}

double under_pole_w(double ra, double dec, double pole_deg, bool is_eastern) {
    return under_pole::ascension_under(ra, dec, tan_deg(dec), pole_deg, tan_deg(pole_deg),
                                       is_eastern);
}

double under_pole_arc_native(double sig_ra, double sig_dec, bool sig_is_eastern, double prom_ra,
                             double prom_dec, double pole_deg) {
    const double ws = under_pole_w(sig_ra, sig_dec, pole_deg, sig_is_eastern);
    const double wp = under_pole_w(prom_ra, prom_dec, pole_deg, sig_is_eastern);
    return normalize_deg(wp - ws);
}

double regiomontanus_under_pole_arc(double sig_ra, double sig_dec, double sig_ha,
                                    bool sig_is_eastern, double prom_ra, double prom_dec,
                                    double geo_lat) {
    const double pole = regiomontanus_pole_height(sig_dec, sig_ha, geo_lat);
    return under_pole_arc_native(sig_ra, sig_dec, sig_is_eastern, prom_ra, prom_dec, pole);
}

double topocentric_under_pole_arc(double sig_ra, double sig_dec, double sig_ha, double sig_dsa,
                                  double sig_nsa, bool sig_upper, bool sig_is_eastern,
                                  double prom_ra, double prom_dec, double geo_lat) {
    const double pole = topocentric_pole_height(sig_ha, sig_dsa, sig_nsa, sig_upper, geo_lat);
    return under_pole_arc_native(sig_ra, sig_dec, sig_is_eastern, prom_ra, prom_dec, pole);
}

void require_method_code(const std::string& method) {
    if (method.empty()) {
        throw std::invalid_argument("Primary direction method code cannot be empty");
    }
}

UnderPoleMethod under_pole_method_from_code(const std::string& method) {
    require_method_code(method);
    switch (method[0]) {
        case 'C':
        case 'M':
        case 'R':
            return UnderPoleMethod::regiomontanus;
        case 'T':
            return UnderPoleMethod::topocentric;
        default:
            break;
    }
    throw std::invalid_argument("Unknown under-pole method code: " + leading_character(method));
}

std::pair<double, double> compute_under_pole_pair_arcs(const NativeSpeculumPoint& sig,
                                                       const NativeSpeculumPoint& prom,
                                                       double geo_lat, UnderPoleMethod method) {
    using namespace under_pole;
    const LatitudeTerms lat = latitude_terms(geo_lat, method);
    const double tan_sig_dec = tan_deg(sig.dec);
    const double tan_prom_dec = tan_deg(prom.dec);

    // Direct: under the significator's pole, on its side of the meridian.
    const PointTerms s = point_terms(sig, tan_sig_dec, lat);
    const double wp = ascension_under(prom.ra, prom.dec, tan_prom_dec, s.pole, s.tan_pole,
                                      sig.is_eastern);
    const double direct = normalize_deg(wp - s.own_w);

    // Converse: under the promissor's pole, on the promissor's side.
    const PointTerms p = point_terms(prom, tan_prom_dec, lat);
    const double ws_under_prom = ascension_under(sig.ra, sig.dec, tan_sig_dec, p.pole, p.tan_pole,
                                                 prom.is_eastern);
    return {direct, normalize_deg(ws_under_prom - p.own_w)};
}

}  // namespace zarnu::native
