#include "astrology/under_pole_arcs.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "astrology/angle_reductions.hpp"
#include "foundation/constants.hpp"

namespace zarnu::native {

namespace {

// asin of a spherical argument, in degrees: refused when not finite or
// beyond the domain tolerance, clamped to [-1, 1] inside it. what names the
// quantity at the head of the message.
double spherical_asin_deg(double s, const std::string& what) {
    if (!std::isfinite(s)) {
        throw std::invalid_argument(what + " requires a finite spherical argument");
    }
    if (s < -kSphericalDomainTolerance || s > kSphericalDomainTolerance) {
        throw std::domain_error(what + " has no real spherical solution");
    }
    return std::asin(std::clamp(s, -1.0, 1.0)) * kRadiansToDegrees;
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

// The pole of one point under the selected law.
double pole_of(const NativeSpeculumPoint& p, double geo_lat, bool topocentric) {
    if (topocentric) {
        return topocentric_pole_height(p.ha, p.dsa, p.nsa, p.upper, geo_lat);
    }
    return regiomontanus_pole_height(p.dec, p.ha, geo_lat);
}

}  // namespace

double campanus_regio_sin_zenith_distance(double dec, double ha, double geo_lat) {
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
    const double phi = geo_lat * kDegreesToRadians;
    const double a = std::cos(d) * std::sin(h);
    const double b = std::cos(phi) * std::cos(d) * std::cos(h) + std::sin(phi) * std::sin(d);
    const double r = std::hypot(a, b);
    if (r <= kHorizonAxisTolerance) {
        if (std::fabs(dec) >= kAxisPoleDeclination && std::fabs(geo_lat) <= kAxisEquatorLatitude) {
            return 1.0;
        }
        throw std::domain_error("Campanus-Regiomontanus house circle is singular at the horizon axis");
    }
    return std::fabs(a) / r;
}

double regiomontanus_pole_height(double dec, double ha, double geo_lat) {
    const double sine = campanus_regio_sin_zenith_distance(dec, ha, geo_lat);
    const double s = std::sin(geo_lat * kDegreesToRadians) * sine;
    return spherical_asin_deg(s, "Campanus-Regiomontanus pole");
}

double topocentric_pole_height(double ha, double dsa, double nsa, bool upper, double geo_lat) {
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
    return std::atan(std::tan(geo_lat * kDegreesToRadians) * x / s) * kRadiansToDegrees;
}

double under_pole_w(double ra, double dec, double pole_deg, bool is_eastern) {
    if (!std::isfinite(ra) || !std::isfinite(dec) || !std::isfinite(pole_deg)) {
        throw std::invalid_argument("Oblique ascension under pole requires finite coordinates");
    }
    const double x = std::tan(dec * kDegreesToRadians) * std::tan(pole_deg * kDegreesToRadians);
    // Ascensional difference under the pole.
    const double q = spherical_asin_deg(x, "Oblique ascension under pole");
    return normalize_deg(is_eastern ? ra - q : ra + q);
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
    const bool topocentric = method == UnderPoleMethod::topocentric;
    // Direct: under the significator's pole, on its side of the meridian.
    const double ps = pole_of(sig, geo_lat, topocentric);
    const double direct =
        under_pole_arc_native(sig.ra, sig.dec, sig.is_eastern, prom.ra, prom.dec, ps);
    // Converse: under the promissor's pole, on the promissor's side.
    const double pp = pole_of(prom, geo_lat, topocentric);
    const double wp = under_pole_w(prom.ra, prom.dec, pp, prom.is_eastern);
    const double ws = under_pole_w(sig.ra, sig.dec, pp, prom.is_eastern);
    return {direct, normalize_deg(ws - wp)};
}

}  // namespace zarnu::native
