// NAIF leap-second kernels (LSK text files) and UTC to ephemeris time.
//
// A kernel gives the DELTET constants of the TDB - TT approximation and the
// table of TAI - UTC steps (DELTA_AT). One process-wide state holds the kernel
// last loaded successfully; a load replaces it only after the new file has
// been read completely and correctly.
#pragma once

#include <string>
#include <vector>

namespace zarnu::native {

// One DELTA_AT row: TAI - UTC in seconds from 0h UTC of the row's date on.
struct DeltaAtEntry {
    double jd_utc = 0.0;
    double delta_at = 0.0;
};

struct LeapSecondState {
    double delta_t_a = 32.184;     // DELTET/DELTA_T_A, TT - TAI, seconds
    double k = 0.001657;           // DELTET/K, seconds
    double eb = 0.01671;           // DELTET/EB, eccentricity of the Earth-Moon barycentre orbit
    double m0 = 6.239996;          // DELTET/M[0], radians
    double m1 = 1.99096871e-7;     // DELTET/M[1], radians per second
    std::vector<DeltaAtEntry> delta_at;  // in file order, ascending dates
    bool loaded = false;
    std::string path;
};

// Text without leading and trailing space, tab, carriage return and line feed.
std::string trim_whitespace(const std::string& text);

// Every 'D' or 'd' replaced by 'E' (Fortran double-precision exponents).
std::string fortran_exponent_to_e(std::string text);

// Appends the row "delta_at, @YYYY-MON-DD" to state.delta_at (an empty row
// does nothing). delta_at must be a finite number and nothing else ('D'
// exponents allowed). Throws std::runtime_error for a malformed row or date
// token; std::invalid_argument "Invalid number in NAIF LSK <state.path>:
// DELTET/DELTA_AT row <row>" for a value or date number without digits or
// an offset that is not a finite number alone, and std::out_of_range
// "Number out of range in NAIF LSK <state.path>: DELTET/DELTA_AT row <row>"
// for one that does not fit.
void parse_delta_at_row(LeapSecondState& state, const std::string& row);

// Reads a kernel into a fresh state (defaults for scalars the file omits).
// Throws std::runtime_error "Could not open NAIF LSK: <path>" when the file
// cannot be opened or is not a regular file (a FIFO, a socket, a device),
// Interrupted when an interrupted open is asked to stop, std::runtime_error
// "Could not read NAIF LSK: <path>" when a read fails (an I/O error is never
// taken for the end of the file), std::runtime_error when the file has no
// DELTA_AT row, ends inside its DELTA_AT list (before the list's ')') or
// lists its DELTA_AT rows out of date order, the errors of
// parse_delta_at_row, and for a DELTET scalar or
// DELTET/M value without digits or out of range the same two number errors
// naming the line.
LeapSecondState parse_naif_lsk(const std::string& path);

// Parses the kernel and, only on success, makes it the process-wide state.
void load_naif_lsk(const std::string& path);

// Ephemeris time (TDB seconds past J2000.0) of a UTC Julian date, with the
// loaded kernel's TAI - UTC and its DELTET approximation of TDB - TT. Throws
// std::runtime_error when no kernel is loaded or the date precedes its first
// DELTA_AT row. A NaN date gives NaN.
double jd_utc_to_et_seconds_past_j2000(double jd_utc);

}  // namespace zarnu::native
