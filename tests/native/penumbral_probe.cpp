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
#include <array>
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

int evaluations() {
    std::string line;
    while (std::getline(std::cin, line)) {
        Rows rows;
        if (!read_rows(line, rows)) continue;
        std::string error;
        const long count = search_with(rows, kPenumbralEnvelopeEvaluationBudget, &error);
        if (count < 0) {
            std::printf("error: %s\n", error.c_str());
            continue;
        }
        std::size_t lo = 0, hi = kPenumbralEnvelopeEvaluationBudget;  // lo fails, hi succeeds
        while (hi - lo > 1) {
            const std::size_t mid = lo + (hi - lo) / 2;
            (search_with(rows, mid, nullptr) >= 0 ? hi : lo) = mid;
        }
        std::printf("%zu %ld\n", hi, count);
    }
    return 0;
}

int budget(std::size_t n) {
    std::string line;
    while (std::getline(std::cin, line)) {
        Rows rows;
        if (!read_rows(line, rows)) continue;
        std::string error;
        const long count = search_with(rows, n, &error);
        if (count < 0) {
            std::printf("error: %s\n", error.c_str());
        } else {
            std::printf("ok %ld\n", count);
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

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "evaluations") == 0) return evaluations();
    if (argc >= 3 && std::strcmp(argv[1], "budget") == 0) return budget(std::strtoull(argv[2], nullptr, 10));
    if (argc >= 2 && std::strcmp(argv[1], "disc") == 0) return disc();
    std::fprintf(stderr, "usage: penumbral_probe evaluations | budget N | disc\n");
    return 2;
}
