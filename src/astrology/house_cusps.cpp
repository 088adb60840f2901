#include "astrology/house_cusps.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "astrology/angle_reductions.hpp"
#include "astrology/angles.hpp"
#include "astrology/house_circles.hpp"
#include "astrology/placidus.hpp"
#include "foundation/constants.hpp"

namespace zarnu::native {

namespace {

// Length of the well-formed UTF-8 sequence at the start of text (RFC 3629:
// no overlong forms, no surrogates, nothing above U+10FFFF), or 0 when the
// bytes there form none.
std::size_t utf8_sequence_length(const std::string& text) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

// The code's first character for an error text: its whole UTF-8 sequence, so
// that the text stays valid UTF-8. A first byte that starts no well-formed
// sequence (raw bytes given as the code), or a NUL, which would end the text,
// is written as \xHH.
std::string first_character(const std::string& code) {
    const std::size_t length = utf8_sequence_length(code);
    if (length > 0 && code[0] != '\0') {
        return code.substr(0, length);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    const auto lead = static_cast<unsigned char>(code[0]);
    return std::string{'\\', 'x', kHex[lead >> 4], kHex[lead & 0x0F]};
}

// The recomputed midheaven, turned over to its opposite when it culminates
// below the horizon (cos(lat - dec) < 0), as Campanus and Regiomontanus do.
double midheaven_above_horizon(double armc, double obliquity, double lat) {
    const double mc = mc_from_armc(armc, obliquity);
    const double s = std::clamp(
        std::sin(obliquity * kDegreesToRadians) * std::sin(mc * kDegreesToRadians), -1.0, 1.0);
    const double d = std::asin(s);
    const double p = lat * kDegreesToRadians;
    if (std::cos(p) * std::cos(d) + std::sin(p) * std::sin(d) < 0.0) {
        return normalize_deg(mc + 180.0);
    }
    return mc;
}

// What the Koch, Regiomontanus and Campanus constructions share: the
// recomputed angles (the MC turned over or not), the horizon frame and the
// obliquity's sine and cosine.
struct CircleSetup {
    double mc;
    double asc;
    double ic;
    HorizonFrame frame;
    SinCos obliquity;
};

CircleSetup circle_setup(double armc, double obliquity, double lat, bool turn_mc_over) {
    CircleSetup s;
    s.mc = turn_mc_over ? midheaven_above_horizon(armc, obliquity, lat)
                        : mc_from_armc(armc, obliquity);
    s.asc = asc_from_armc(armc, obliquity, lat);
    s.ic = normalize_deg(s.mc + 180.0);
    s.frame = make_horizon_frame(armc, lat);
    s.obliquity = sin_cos_deg(obliquity);
    return s;
}

// The Koch or Regiomontanus cusp on the circle through the equator's point at
// right ascension ra with the given pole height: an upper cusp expected from
// the MC to the ascendant, a lower one from the ascendant to the IC.
double circle_cusp(const CircleSetup& s, bool upper, double ra, const SinCos& pole) {
    return upper ? house_circle_cusp(s.frame, true, ra, pole, s.obliquity, s.mc, s.asc)
                 : house_circle_cusp(s.frame, false, ra, pole, s.obliquity, s.asc, s.ic);
}

HouseCusps equal_cusps(double asc) {
    HouseCusps cusps{};
    for (int k = 0; k < 12; ++k) {
        cusps[k] = wrap_deg(30.0 * k + asc);
    }
    return cusps;
}

HouseCusps whole_sign_cusps(double asc) {
    const double sign_start = 30.0 * std::floor(asc / 30.0);
    return equal_cusps(sign_start);
}

HouseCusps porphyry_cusps(double asc, double mc) {
    const double ic = wrap_deg(mc + 180.0);
    const double dsc = wrap_deg(180.0 + asc);
    const auto c23 = trisect_arc(asc, ic);
    const auto c56 = trisect_arc(ic, dsc);
    const auto c89 = trisect_arc(dsc, mc);
    const auto c1112 = trisect_arc(mc, asc);
    return HouseCusps{asc,    c23[0], c23[1], ic, c56[0],   c56[1],
                      dsc,    c89[0], c89[1], mc, c1112[0], c1112[1]};
}

// Koch: the horizon's circles through the points of the equator shifted from
// the meridian by thirds of the MC's diurnal semi-arc.
HouseCusps koch_cusps(double armc, double obliquity, double lat) {
    const CircleSetup s = circle_setup(armc, obliquity, lat, false);

    // The MC's diurnal semi-arc and ascensional difference.
    const double m = s.mc * kDegreesToRadians;
    const double e = obliquity * kDegreesToRadians;
    const double cos_dec = std::hypot(std::cos(m), std::sin(m) * std::cos(e));
    const double cos_lat = std::hypot(s.frame.zenith.x, s.frame.zenith.y);
    double x = 0.0;
    if (cos_dec > 0.0 && cos_lat > 0.0) {
        x = std::clamp(
            std::sin(lat * kDegreesToRadians) * std::sin(e) * std::sin(m) / (cos_dec * cos_lat),
            -1.0, 1.0);
    }
    const double dsa = std::acos(-x) * kRadiansToDegrees;
    const double ad = std::asin(x) * kRadiansToDegrees;
    const double u = armc - ad;
    const double v = 180.0 + armc + ad;

    const SinCos pole = sin_cos_deg(lat);
    const double c2 = circle_cusp(s, false, v - 2.0 * dsa / 3.0, pole);
    const double c3 = circle_cusp(s, false, v - dsa / 3.0, pole);
    const double c11 = circle_cusp(s, true, dsa / 3.0 + u, pole);
    const double c12 = circle_cusp(s, true, u + 2.0 * dsa / 3.0, pole);
    return fill_house_cusps(s.asc, s.mc, c2, c3, c11, c12);
}

// Regiomontanus: circles through the north and south points of the horizon
// and the points of the equator 30, 60, 120 and 150 degrees from the meridian.
HouseCusps regiomontanus_cusps(double armc, double obliquity, double lat) {
    const CircleSetup s = circle_setup(armc, obliquity, lat, true);

    // Pole heights with the factors sin 30 and sin 60 degrees as evaluated in
    // double precision.
    const double tan_lat = std::tan(lat * kDegreesToRadians);
    const SinCos p30 = sin_cos_deg(std::atan(0.49999999999999994 * tan_lat) * kRadiansToDegrees);
    const SinCos p60 = sin_cos_deg(std::atan(0.8660254037844386 * tan_lat) * kRadiansToDegrees);
    const double c2 = circle_cusp(s, false, armc + 120.0, p60);
    const double c3 = circle_cusp(s, false, armc + 150.0, p30);
    const double c11 = circle_cusp(s, true, armc + 30.0, p30);
    const double c12 = circle_cusp(s, true, armc + 60.0, p60);
    return fill_house_cusps(s.asc, s.mc, c2, c3, c11, c12);
}

// Campanus: circles through the north and south points of the horizon that
// divide the prime vertical into twelfths.
HouseCusps campanus_cusps(double armc, double obliquity, double lat) {
    const CircleSetup s = circle_setup(armc, obliquity, lat, true);
    const auto cusp = [&s](bool upper, double angle) {
        return upper ? campanus_circle_cusp(s.frame, s.obliquity, true, angle, s.mc, s.asc)
                     : campanus_circle_cusp(s.frame, s.obliquity, false, angle, s.asc, s.ic);
    };
    const double c2 = cusp(false, 60.0);
    const double c3 = cusp(false, 30.0);
    const double c11 = cusp(true, 150.0);
    const double c12 = cusp(true, 120.0);
    return fill_house_cusps(s.asc, s.mc, c2, c3, c11, c12);
}

HouseCusps placidus_cusps(double armc, double obliquity, double lat) {
    const double mc = mc_from_armc(armc, obliquity);
    const double asc = asc_from_armc(armc, obliquity, lat);
    const PlacidusSetup setup = make_placidus_setup(armc, obliquity, lat, asc);
    const double c11 = placidus_diurnal_cusp(setup, 0.3333333333333333);
    const double c12 = placidus_diurnal_cusp(setup, 0.6666666666666666);
    const double c3 = placidus_nocturnal_cusp(setup, 0.3333333333333333);
    const double c2 = placidus_nocturnal_cusp(setup, 0.6666666666666666);
    return HouseCusps{asc,
                      c2,
                      c3,
                      wrap_deg(mc + 180.0),
                      wrap_deg(c11 + 180.0),
                      wrap_deg(c12 + 180.0),
                      wrap_deg(asc + 180.0),
                      wrap_deg(c2 + 180.0),
                      wrap_deg(c3 + 180.0),
                      mc,
                      c11,
                      c12};
}

}  // namespace

void require_house_system_code(const std::string& system) {
    if (system.empty()) {
        throw std::invalid_argument("House system code cannot be empty");
    }
}

HouseCusps calculate_houses_cusps(double armc, double obliquity, double lat, double asc,
                                  double mc, const std::string& system) {
    require_house_system_code(system);
    switch (system[0]) {
        case 'C':
            return campanus_cusps(armc, obliquity, lat);
        case 'E':
            return equal_cusps(asc);
        case 'K':
            return koch_cusps(armc, obliquity, lat);
        case 'O':
            return porphyry_cusps(asc, mc);
        case 'P':
            return placidus_cusps(armc, obliquity, lat);
        case 'R':
            return regiomontanus_cusps(armc, obliquity, lat);
        case 'W':
            return whole_sign_cusps(asc);
        default:
            throw std::invalid_argument("Unsupported native house system: " +
                                        first_character(system));
    }
}

HouseCusps fill_house_cusps(double asc, double mc, double c2, double c3, double c11,
                            double c12) {
    return HouseCusps{normalize_deg(asc),         normalize_deg(c2),
                      normalize_deg(c3),          normalize_deg(mc + 180.0),
                      normalize_deg(c11 + 180.0), normalize_deg(c12 + 180.0),
                      normalize_deg(asc + 180.0), normalize_deg(c2 + 180.0),
                      normalize_deg(c3 + 180.0),  normalize_deg(mc),
                      normalize_deg(c11),         normalize_deg(c12)};
}

std::array<double, 2> trisect_arc(double a, double b) {
    const double d = wrap_deg(b - a);
    return {wrap_deg(d / 3.0 + a), wrap_deg((d + d) / 3.0 + a)};
}

}  // namespace zarnu::native
