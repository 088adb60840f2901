/*
 * Checks payloads before an evaluator is built from them. Each failure throws
 * std::invalid_argument with the caller's name in front of the message. The Chebyshev check tests
 * finite timing, then the component limit, then dimensions free of overflow, then the exact size,
 * then finite coefficients. The type 13 check tests the window, then the state layout, then
 * strictly increasing epochs, then finite states.
 */
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "ephemeris/segment_payload.hpp"

namespace zarnu::native {

namespace {

// The text is appended directly, so every message begins with ": ".
[[noreturn]] void refuse(const std::string& caller_name, const char* text) {
    throw std::invalid_argument(caller_name + text);
}

}  // namespace

void validate_chebyshev_payload(std::uint64_t record_count, std::uint64_t component_count,
                                std::uint64_t coefficient_count,
                                const std::vector<double>& coefficients,
                                const std::string& caller_name, double init, double intlen) {
    // !(intlen > 0.0) also rejects zero and negative intervals.
    if (!std::isfinite(init) || !std::isfinite(intlen) || !(intlen > 0.0)) {
        refuse(caller_name, ": init and interval must be finite with interval > 0");
    }
    if (component_count > 6) {
        refuse(caller_name, ": component count exceeds the six-value result vessel");
    }
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // Zero dimensions are rejected first, so neither division can divide by zero. The products are
    // then bounded by division before they are formed. For example, 2^33 records and 6 components
    // pass the first bound, but 6 * 2^33 exceeds kMax / 2^31, so a coefficient count of 2^31 is
    // refused.
    if (record_count == 0 || component_count == 0 || coefficient_count == 0 ||
        record_count > kMax / component_count ||
        record_count * component_count > kMax / coefficient_count) {
        refuse(caller_name, ": invalid payload dimensions");
    }
    // This product cannot overflow, because of the bounds checked above.
    if (coefficients.size() != record_count * component_count * coefficient_count) {
        refuse(caller_name, ": coefficient payload size does not match dimensions");
    }
    for (double c : coefficients) {
        if (!std::isfinite(c)) {
            refuse(caller_name, ": coefficients must be finite");
        }
    }
}

void validate_type13_payload(const std::vector<double>& epochs, const std::vector<double>& states,
                             std::uint64_t window, const std::string& caller_name) {
    // The empty check comes first, because epochs[0] is read below.
    if (epochs.empty() || window < 1 || window > epochs.size()) {
        refuse(caller_name, ": window must be in [1, epoch_count]");
    }
    // This check throws directly instead of using refuse, so the limit can appear in the message.
    if (window > static_cast<std::uint64_t>(kMaxType13Window)) {
        throw std::invalid_argument(caller_name + ": window must be at most " +
                                    std::to_string(kMaxType13Window) + " states");
    }
    // Both tests are needed, because the division alone would accept 6N + 5 values.
    if (states.size() / 6 != epochs.size() || states.size() % 6 != 0) {
        refuse(caller_name, ": states must contain six rows per epoch");
    }
    // The first epoch is tested on its own, because the loop below compares each epoch only with
    // the one before it.
    if (!std::isfinite(epochs[0])) {
        refuse(caller_name, ": epochs must be finite and strictly increasing");
    }
    for (std::size_t i = 1; i < epochs.size(); ++i) {
        if (!std::isfinite(epochs[i]) || !(epochs[i] > epochs[i - 1])) {
            refuse(caller_name, ": epochs must be finite and strictly increasing");
        }
    }
    for (double s : states) {
        if (!std::isfinite(s)) {
            refuse(caller_name, ": states must be finite");
        }
    }
}

}  // namespace zarnu::native
