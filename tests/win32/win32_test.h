// A small test framework for Win32 test programs, in the manner of Wine's own
// tests. The program ends with win32_test_finish(), which prints the summary line
// the harness checks ("win32-test: N checks, M failures, ...") and returns the
// exit code. Header-only; runs the same on Windows and under Wine.
//
//   ok(condition, format, ...)        a check; a failure names the file and line
//   ok_(file, line)(condition, ...)   the same for a helper, which reports the line
//                                     of its caller:
//       #define check_reply(r, code) check_reply_(__FILE__, __LINE__, r, code)
//       void check_reply_(const char* file, int line, ...) { ok_(file, line)(...); }
//   skip(format, ...)                 a set-up step failed: the rest of the test
//                                     cannot run (counted and shown, not a failure)
//   broken(condition)                 an answer only Windows gives: accepted there,
//                                     never under Wine
//   todo_wine ok(...)                 Wine answers otherwise than Windows: under Wine
//                                     the check must fail (a pass there is a failure,
//                                     so a Wine that learned it is noticed); on
//                                     Windows it is a plain check
//   ok_sequence(seen, expected, context)
//                                     a recorded sequence of window messages against
//                                     a table (`SequenceStep`s): count, then each
//                                     step's message and, where its flags ask, its
//                                     wParam and lParam; failures name the caller's
//                                     line and the step
//   SetLastError(kLastErrorSentinel)  before each call whose error code a check reads,
//                                     so that a stale code cannot pass the check
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstdio>

#if defined(__GNUC__)
#define WIN32_TEST_PRINTF(format_index, first_argument) __attribute__((format(printf, format_index, first_argument)))
#else
#define WIN32_TEST_PRINTF(format_index, first_argument)
#endif

// What a call that fails must overwrite.
constexpr DWORD kLastErrorSentinel = 0xdeadbeef;

namespace win32_test {

struct State {
    long checks;
    long failures;
    long skips;
    long todos;
    const char* currentTest;
};

inline State& state()
{
    static State s = {0, 0, 0, 0, ""};
    return s;
}

// Where the next check stands, and whether it lies in a todo block: per thread,
// so that checks on helper threads report their own lines.
struct Location {
    const char* file;
    int line;
    int todoDepth;   // nesting of todo blocks that apply
    int todoPasses;  // loop state of the innermost todo_if
};

inline Location& location()
{
    static thread_local Location here = {"", 0, 0, 0};
    return here;
}

inline const char* base_name(const char* file)
{
    const char* base = file;
    for (const char* p = file; *p; p++)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    return base;
}

inline void vprint_at(const char* kind, const char* format, va_list args)
{
    char message[1024];
    vsnprintf(message, sizeof(message), format, args);
    printf("%s:%d: %s: [%s] %s\n", base_name(location().file), location().line, kind, state().currentTest, message);
    fflush(stdout);
}

// True when the program runs under Wine (ntdll exports wine_get_version there).
inline bool on_wine()
{
    static const bool wine = GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
    return wine;
}

inline bool set_location(const char* file, int line)
{
    location().file = file;
    location().line = line;
    return true;
}

WIN32_TEST_PRINTF(2, 3) inline void check(bool passed, const char* format, ...)
{
    State& s = state();
    InterlockedIncrement(&s.checks);
    const char* kind = nullptr;
    if (location().todoDepth > 0) {
        if (passed) {
            kind = "Test succeeded inside todo block";
            InterlockedIncrement(&s.failures);
        } else {
            InterlockedIncrement(&s.todos);
            return;  // the known difference, as expected
        }
    } else if (!passed) {
        kind = "Test failed";
        InterlockedIncrement(&s.failures);
    } else {
        return;
    }
    va_list args;
    va_start(args, format);
    vprint_at(kind, format, args);
    va_end(args);
}

WIN32_TEST_PRINTF(1, 2) inline void skip_at(const char* format, ...)
{
    InterlockedIncrement(&state().skips);
    va_list args;
    va_start(args, format);
    vprint_at("Tests skipped", format, args);
    va_end(args);
}

// The loop behind todo_if: its body runs exactly once, inside the block when
// `applies`.
inline void start_todo(bool applies)
{
    location().todoPasses = applies ? 1 : 2;
    if (applies)
        location().todoDepth++;
}
inline bool loop_todo()
{
    return location().todoPasses == 1 || location().todoPasses == 2;
}
inline void end_todo()
{
    if (location().todoPasses == 1)
        location().todoDepth--;
    location().todoPasses = 0;
}

WIN32_TEST_PRINTF(1, 2) inline void trace(const char* format, ...)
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
    printf("win32-test: %ld checks, %ld failures, %ld skipped, %ld todo (%s)\n", s.checks, s.failures, s.skips, s.todos,
           on_wine() ? "Wine" : "Windows");
    fflush(stdout);
    return s.failures > 100 ? 100 : static_cast<int>(s.failures);
}

// One step of a message sequence: which parts of it are compared.
enum SequenceFlags : unsigned {
    SequenceMessage = 0,  // the message alone
    SequenceWParam = 1u << 0,
    SequenceLParam = 1u << 1,
};
struct SequenceStep {
    UINT message;
    unsigned flags;  // SequenceFlags
    WPARAM wParam;
    LPARAM lParam;
};

// The recorded steps against the table, reported at the caller's line.
inline void check_sequence(const char* file, int line, const SequenceStep* seen, size_t seenCount,
                           const SequenceStep* expected, size_t expectedCount, const char* context)
{
    set_location(file, line);
    check(seenCount == expectedCount, "%s: %u messages, expected %u", context, static_cast<unsigned>(seenCount),
          static_cast<unsigned>(expectedCount));
    for (size_t i = 0; i < seenCount && i < expectedCount; ++i) {
        const SequenceStep& s = seen[i];
        const SequenceStep& e = expected[i];
        set_location(file, line);
        check(s.message == e.message, "%s: step %u: message 0x%04x, expected 0x%04x", context, static_cast<unsigned>(i),
              s.message, e.message);
        if (s.message != e.message)
            continue;
        if (e.flags & SequenceWParam) {
            set_location(file, line);
            check(s.wParam == e.wParam, "%s: step %u (0x%04x): wParam %#lx, expected %#lx", context,
                  static_cast<unsigned>(i), e.message, static_cast<unsigned long>(s.wParam),
                  static_cast<unsigned long>(e.wParam));
        }
        if (e.flags & SequenceLParam) {
            set_location(file, line);
            check(s.lParam == e.lParam, "%s: step %u (0x%04x): lParam %ld, expected %ld", context,
                  static_cast<unsigned>(i), e.message, static_cast<long>(s.lParam), static_cast<long>(e.lParam));
        }
    }
}

}  // namespace win32_test

using win32_test::SequenceLParam;
using win32_test::SequenceMessage;
using win32_test::SequenceStep;
using win32_test::SequenceWParam;

#define ok_(file, line) (win32_test::set_location(file, line), win32_test::check)
#define ok(condition, ...) ok_(__FILE__, __LINE__)((condition) != 0, __VA_ARGS__)
#define skip_(file, line) (win32_test::set_location(file, line), win32_test::skip_at)
#define skip(...) skip_(__FILE__, __LINE__)(__VA_ARGS__)
#define broken(condition) (!win32_test::on_wine() && (condition))
#define todo_if(applies) for (win32_test::start_todo(applies); win32_test::loop_todo(); win32_test::end_todo())
#define todo_wine todo_if(win32_test::on_wine())
#define trace(...) win32_test::trace(__VA_ARGS__)
#define ok_sequence(seen, expected, context)                                                                           \
    win32_test::check_sequence(__FILE__, __LINE__, (seen).data(), (seen).size(), (expected),                           \
                               sizeof(expected) / sizeof((expected)[0]), (context))
#define RUN_TEST(test) win32_test::run(#test, test)
#define win32_test_finish() win32_test::finish()
