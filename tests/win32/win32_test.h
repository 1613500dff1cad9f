// A small test framework for Win32 test programs, in the manner of Wine's own
// tests: ok(condition, format, ...) reports the failing file and line, the
// program ends with win32_test_finish(), which prints the summary line that the
// harness checks ("win32-test: N checks, M failures") and returns the exit code.
// Header-only; runs the same on Windows and under Wine.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstdio>

namespace win32_test {

struct State {
    long checks;
    long failures;
    const char* currentTest;
};

inline State& state()
{
    static State s = {0, 0, ""};
    return s;
}

inline void report(bool passed, const char* file, int line, const char* format, ...)
{
    State& s = state();
    InterlockedIncrement(&s.checks);
    if (passed)
        return;
    InterlockedIncrement(&s.failures);
    const char* base = file;
    for (const char* p = file; *p; p++)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    char message[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    printf("%s:%d: Test failed: [%s] %s\n", base, line, s.currentTest, message);
    fflush(stdout);
}

inline void trace(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    fflush(stdout);
}

inline void run(const char* name, void (*test)())
{
    state().currentTest = name;
    long before = state().failures;
    DWORD start = GetTickCount();
    test();
    printf("%s: %s (%lu ms)\n", name, state().failures == before ? "passed" : "FAILED",
           static_cast<unsigned long>(GetTickCount() - start));
    fflush(stdout);
    state().currentTest = "";
}

// The exit code is the failure count, capped so that it never wraps to 0.
inline int finish()
{
    State& s = state();
    printf("win32-test: %ld checks, %ld failures\n", s.checks, s.failures);
    fflush(stdout);
    return s.failures > 100 ? 100 : static_cast<int>(s.failures);
}

}  // namespace win32_test

#define ok(condition, ...) win32_test::report((condition) != 0, __FILE__, __LINE__, __VA_ARGS__)
#define trace(...) win32_test::trace(__VA_ARGS__)
#define RUN_TEST(test) win32_test::run(#test, test)
#define win32_test_finish() win32_test::finish()
