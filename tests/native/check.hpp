// What the native test programs share: a count of failed checks, the checks
// that count them, and the dispatch of a program's named checks.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <string>

inline int g_failures = 0;

// Counts and reports a failed condition; the program goes on.
inline void check(bool ok, const std::string& what) {
    if (!ok) {
        ++g_failures;
        std::printf("FAILED: %s\n", what.c_str());
    }
}

// The same with the condition's text and place as the report.
#define CHECK(cond)                                                             \
    do {                                                                        \
        if (!(cond)) {                                                          \
            std::printf("FAIL %s:%d: %s\n", __FILE__, __LINE__, #cond);         \
            ++g_failures;                                                       \
        }                                                                       \
    } while (0)

// Reports a failed condition and ends the program at once.
inline void expect(bool condition, const char* what) {
    if (!condition) {
        std::printf("FAILED: %s\n", what);
        std::exit(1);
    }
}

// Runs the check named by the one argument: exit status 0 when it passed, 1
// when it failed or threw, 2 for a missing or unknown name.
inline int run_named_check(int argc, char** argv, const char* program,
                           const std::map<std::string, void (*)()>& checks) {
    if (argc != 2 || checks.count(argv[1]) == 0) {
        std::printf("usage: %s <check>\n", program);
        return 2;
    }
    try {
        checks.at(argv[1])();
    } catch (const std::exception& e) {
        std::printf("FAIL unexpected exception: %s\n", e.what());
        return 1;
    }
    return g_failures == 0 ? 0 : 1;
}
