#include "foundation/leap_seconds.hpp"

#include <cmath>
#include <cstdint>
#include <istream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "foundation/constants.hpp"
#include "foundation/fork_guard.hpp"
#include "foundation/kernel_file.hpp"
#include "foundation/kernel_paths.hpp"

namespace zarnu::native {

namespace {

struct LeapSecondRegistry {
    std::mutex mutex;
    LeapSecondState state;  // guarded by mutex
};

// Never destroyed: a daemon thread still converting dates when the
// interpreter exits reads the state after static destruction has begun. A
// process forked while another thread converts a date must not inherit the
// mutex locked.
LeapSecondRegistry& g_leap_seconds = []() -> LeapSecondRegistry& {
    LeapSecondRegistry& registry = *new LeapSecondRegistry;
    register_fork_guarded_mutex(&registry.mutex);
    return registry;
}();

// NAIF text kernels keep their lines to some 80 characters (the toolkit
// reads at most 132 of them); a "line" longer than this is no text kernel,
// and reading on (a device without line ends, a large binary file) would
// grow memory without bound.
constexpr std::size_t kMaxLskLineLength = 4096;

// The next line of in, without its line end, in line; false at the end of
// the file. Throws std::runtime_error "NAIF LSK line is longer than 4096
// characters: <path>" for a longer line, and "Could not read NAIF LSK:
// <path>" when a read fails: what was read before it is not the kernel.
bool read_lsk_line(KernelFile& in, std::string& line, const std::string& path) {
    line.clear();
    std::istream::sentry ok(in, true);
    if (!ok) {
        return false;
    }
    std::streambuf* buffer = in.rdbuf();
    for (;;) {
        const int c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            if (in.read_failed()) {
                throw std::runtime_error("Could not read NAIF LSK: " + path);
            }
            in.setstate(std::ios::eofbit);
            return !line.empty();
        }
        if (c == '\n') {
            return true;
        }
        if (line.size() == kMaxLskLineLength) {
            throw std::runtime_error("NAIF LSK line is longer than " +
                                     std::to_string(kMaxLskLineLength) +
                                     " characters: " + path);
        }
        line.push_back(static_cast<char>(c));
    }
}

bool starts_with(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// A number conversion of the standard library (std::stod, std::stoi) whose
// errors name the kernel and the entry, in the library's own classes:
// std::invalid_argument for text without digits, std::out_of_range for a
// value that does not fit.
template <class Convert>
auto convert_entry(Convert convert, const std::string& path, const std::string& entry) {
    try {
        return convert();
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("Invalid number in NAIF LSK " + path + ": " + entry);
    } catch (const std::out_of_range&) {
        throw std::out_of_range("Number out of range in NAIF LSK " + path + ": " + entry);
    }
}

// Leading white space skipped, trailing text ignored, Fortran exponents.
double to_double(const std::string& text, const std::string& path, const std::string& entry) {
    const std::string value = fortran_exponent_to_e(text);
    return convert_entry([&] { return std::stod(value); }, path, entry);
}

int to_int(const std::string& text, const std::string& path, const std::string& entry) {
    return convert_entry([&] { return std::stoi(text); }, path, entry);
}

// A value that must be a finite number and nothing else: a TAI - UTC
// offset with trailing text would otherwise load as its leading digits.
double to_whole_double(const std::string& text, const std::string& path,
                       const std::string& entry) {
    const std::string value = fortran_exponent_to_e(text);
    std::size_t used = 0;
    const double x = convert_entry([&] { return std::stod(value, &used); }, path, entry);
    if (used != value.size() || !std::isfinite(x)) {
        throw std::invalid_argument("Invalid number in NAIF LSK " + path + ": " + entry);
    }
    return x;
}

// The value of "NAME = value": the text after the first '=' (the whole line
// when there is none), trimmed, with Fortran exponents.
double scalar_value(const std::string& line, const std::string& path) {
    const std::size_t eq = line.find('=');
    const std::string value = eq == std::string::npos ? line : line.substr(eq + 1);
    return to_double(trim_whitespace(value), path, line);
}

// DELTET/M = ( m0 m1 ): the first two tokens between '(' and ')'; a ')'
// before the '(' leaves no tokens.
void parse_mean_anomaly(LeapSecondState& state, const std::string& line) {
    const std::size_t open = line.find('(');
    const std::size_t close = line.find(')');
    const std::size_t begin = open == std::string::npos ? 0 : open + 1;
    const std::size_t end = close == std::string::npos ? line.size() : close;
    const std::string inner = end > begin ? line.substr(begin, end - begin) : std::string();
    std::istringstream tokens(inner);
    std::string first;
    std::string second;
    tokens >> first >> second;
    state.m0 = to_double(first, state.path, line);
    state.m1 = to_double(second, state.path, line);
}

int month_number(const std::string& token) {
    static const char* const kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                            "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    for (int i = 0; i < 12; ++i) {
        if (token == kMonths[i]) {
            return i + 1;
        }
    }
    throw std::runtime_error("Unsupported NAIF month token in LSK: " + token);
}

// Julian date at 0h of a proleptic Gregorian date (Meeus).
double julian_day_at_midnight(int year, int month, int day) {
    std::int64_t y = year;
    std::int64_t m = month;
    if (m <= 2) {
        y -= 1;
        m += 12;
    }
    const double a = std::floor(static_cast<double>(y) / 100.0);
    const double b = 2.0 - a + std::floor(a / 4.0);
    return std::floor(365.25 * static_cast<double>(y + 4716)) +
           std::floor(30.6001 * static_cast<double>(m + 1)) + static_cast<double>(day) + b -
           1524.5;
}

}  // namespace

std::string trim_whitespace(const std::string& text) {
    const char* const kSpace = " \t\r\n";
    const std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string::npos) {
        return std::string();
    }
    const std::size_t last = text.find_last_not_of(kSpace);
    return text.substr(first, last - first + 1);
}

std::string fortran_exponent_to_e(std::string text) {
    for (char& ch : text) {
        if (ch == 'D' || ch == 'd') {
            ch = 'E';
        }
    }
    return text;
}

void parse_delta_at_row(LeapSecondState& state, const std::string& row_text) {
    const std::string row = trim_whitespace(row_text);
    if (row.empty()) {
        return;
    }
    const std::size_t comma = row.find(',');
    if (comma == std::string::npos) {
        throw std::runtime_error("Malformed DELTET/DELTA_AT row in LSK: " + row);
    }
    const std::string entry = "DELTET/DELTA_AT row " + row;
    const double delta_at = to_whole_double(trim_whitespace(row.substr(0, comma)), state.path, entry);
    const std::string token = trim_whitespace(row.substr(comma + 1));
    if (token.size() < 2 || token[0] != '@') {
        throw std::runtime_error("Invalid NAIF date token in LSK: " + token);
    }
    std::vector<std::string> parts;
    std::istringstream date(token.substr(1));
    std::string part;
    while (std::getline(date, part, '-')) {
        parts.push_back(trim_whitespace(part));
    }
    if (parts.size() != 3) {
        throw std::runtime_error("Unsupported NAIF date token format in LSK: " + token);
    }
    const int year = to_int(parts[0], state.path, entry);
    const int month = month_number(parts[1]);
    const int day = to_int(parts[2], state.path, entry);
    state.delta_at.push_back({julian_day_at_midnight(year, month, day), delta_at});
}

LeapSecondState parse_naif_lsk(const std::string& path) {
    refuse_embedded_nul(path);
    // Regular files only: a FIFO would wait for a writer, and a device
    // (/dev/zero) or a socket is no text kernel.
    KernelFile in;
    if (!in.open(path)) {
        throw std::runtime_error("Could not open NAIF LSK: " + path);
    }
    LeapSecondState state;
    state.path = path;
    bool list_open = false;
    // Whether a ')' has come since the list opened. Its closing is the only
    // mark that the table is whole: a file that ends before it (a download
    // cut short) lacks the latest rows, and TAI - UTC would be seconds short.
    bool list_closing_seen = false;
    std::string raw;
    while (read_lsk_line(in, raw, path)) {
        const std::string line = trim_whitespace(raw);
        if (line.empty()) {
            continue;
        }
        if (list_open) {
            const std::size_t close = line.find(')');
            if (close == std::string::npos) {
                parse_delta_at_row(state, line);
            } else {
                list_open = false;
                parse_delta_at_row(state, line.substr(0, close));
            }
            continue;
        }
        if (starts_with(line, "DELTET/DELTA_T_A")) {
            state.delta_t_a = scalar_value(line, path);
        } else if (starts_with(line, "DELTET/K")) {
            state.k = scalar_value(line, path);
        } else if (starts_with(line, "DELTET/EB")) {
            state.eb = scalar_value(line, path);
        } else if (starts_with(line, "DELTET/M")) {
            parse_mean_anomaly(state, line);
        } else if (starts_with(line, "DELTET/DELTA_AT")) {
            list_open = true;
            const std::size_t open = line.find('(');
            // A ')' on the opening line leaves the list open (its rows are
            // read on), but it is the list's closing all the same.
            list_closing_seen = line.find(')', open == std::string::npos ? 0 : open) !=
                                std::string::npos;
            if (open != std::string::npos) {
                const std::string first_row = trim_whitespace(line.substr(open + 1));
                if (!first_row.empty()) {
                    parse_delta_at_row(state, first_row);
                }
            }
        }
    }
    if (state.delta_at.empty()) {
        throw std::runtime_error("NAIF LSK did not provide any DELTET/DELTA_AT entries: " + path);
    }
    if (list_open && !list_closing_seen) {
        throw std::runtime_error("NAIF LSK ends inside its DELTET/DELTA_AT list: " + path);
    }
    // The conversion scans the rows in order and stops at the first later
    // date, so rows out of order would silently select the wrong TAI - UTC.
    for (std::size_t i = 1; i < state.delta_at.size(); ++i) {
        if (state.delta_at[i].jd_utc < state.delta_at[i - 1].jd_utc) {
            throw std::runtime_error(
                "NAIF LSK DELTET/DELTA_AT entries are not in ascending date order: " + path);
        }
    }
    state.loaded = true;
    return state;
}

void load_naif_lsk(const std::string& path) {
    LeapSecondState fresh = parse_naif_lsk(path);
    {
        std::lock_guard<std::mutex> lock(g_leap_seconds.mutex);
        std::swap(g_leap_seconds.state, fresh);
    }
    // fresh now holds the previous kernel and is freed here, outside the lock.
}

double jd_utc_to_et_seconds_past_j2000(double jd_utc) {
    std::lock_guard<std::mutex> lock(g_leap_seconds.mutex);
    const LeapSecondState& s = g_leap_seconds.state;
    if (!s.loaded) {
        throw std::runtime_error("Native NAIF LSK is not loaded");
    }
    if (jd_utc < s.delta_at.front().jd_utc) {
        throw std::runtime_error(
            "Native NAIF LSK time admission does not support pre-1972 UTC epochs");
    }
    double delta_at = s.delta_at.front().delta_at;
    for (std::size_t i = 1; i < s.delta_at.size(); ++i) {
        if (jd_utc >= s.delta_at[i].jd_utc) {
            delta_at = s.delta_at[i].delta_at;
        } else {
            break;
        }
    }
    const double t = (jd_utc - kJ2000) * kSecondsPerDay;
    const double c = s.delta_t_a + delta_at;
    double et = t + s.delta_t_a + delta_at;
    for (int i = 0; i < 6; ++i) {
        const double m = s.m0 + s.m1 * et;
        const double e = m + s.eb * std::sin(m);
        et = (s.k * std::sin(e) + c) + t;
    }
    return et;
}

}  // namespace zarnu::native
