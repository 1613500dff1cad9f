// Checks the test harness itself: a passing program passes, and a failing check,
// a crash or a missing summary line each fail the ctest run (those cases are
// registered as tests that must fail); a skip is no failure; the Windows-versus-
// Wine marks accept the answer of their platform only, and a todo that passes is
// a failure. --window needs the harness's display.
#include <windows.h>

#include <cstring>
#include <vector>

#include "win32_test.h"

namespace {

void test_passing_check()
{
    ok(GetCurrentProcessId() != 0, "no process id\n");
}

void test_failing_check()
{
    ok(1 + 1 == 3, "a check that fails on purpose\n");
}

#define check_in_helper(value) check_in_helper_(__FILE__, __LINE__, value)
void check_in_helper_(const char* file, int line, int value)
{
    ok_(file, line)(value == 2, "the helper got %d\n", value);
}

void test_helper_reports_the_caller()
{
    // A failure would be printed with the location the check stood at.
    check_in_helper(2);
    int helperLine = win32_test::location().line;
    ok(helperLine == __LINE__ - 2, "the helper's check stood at line %d\n", helperLine);
}

void test_skip_is_no_failure()
{
    long failures = win32_test::state().failures, skips = win32_test::state().skips;
    skip("a set-up step that cannot run here (on purpose)\n");
    ok(win32_test::state().failures == failures, "a skip counted as a failure\n");
    ok(win32_test::state().skips == skips + 1, "the skip was not counted\n");
}

void test_platform_marks()
{
    bool wine = win32_test::on_wine();
    ok(broken(true) == !wine, "broken() accepted an answer on %s\n", wine ? "Wine" : "Windows");
    ok(!broken(false), "broken() accepted a false condition\n");

    long failures = win32_test::state().failures, todos = win32_test::state().todos;
    todo_wine ok(!wine, "the known difference under Wine (on purpose)\n");
    ok(win32_test::state().failures == failures, "a todo_wine check failed\n");
    ok(win32_test::state().todos == todos + (wine ? 1 : 0), "the todo was not counted\n");
    todo_if(false) ok(true, "a todo that does not apply is a plain check\n");
    ok(win32_test::location().todoDepth == 0, "a todo block did not end\n");
}

// A todo that passes means Wine has changed: the run must fail (under Wine).
void test_todo_that_passes()
{
    todo_if(true) ok(true, "a todo check that passes (on purpose)\n");
}

// A sequence that matches passes; one that differs fails once per difference, at
// the caller's line (the failures are taken back: they are on purpose).
void test_message_sequence()
{
    const SequenceStep expected[] = {
        {WM_APP + 2, SequenceLParam, 0, 4096},
        {WM_APP + 7, SequenceWParam, 2, 0},
        {WM_APP + 1, SequenceMessage, 0, 0},
    };
    std::vector<SequenceStep> seen = {{WM_APP + 2, 0, 0x1234, 4096}, {WM_APP + 7, 0, 2, 99}, {WM_APP + 1, 0, 5, 6}};
    long failures = win32_test::state().failures;
    ok_sequence(seen, expected, "the same steps");
    ok(win32_test::state().failures == failures, "a matching sequence failed\n");

    seen[0].lParam = 6;      // a compared lParam differs
    seen[1].message = 0x10;  // another message: its parameters are not compared
    seen.push_back({WM_APP + 3, 0, 0, 0});
    printf("harness: three failures on purpose follow\n");
    ok_sequence(seen, expected, "three differences");
    int line = __LINE__ - 1;
    long added = win32_test::state().failures - failures;
    bool callerLine = win32_test::location().line == line;
    win32_test::state().failures = failures;
    ok(added == 3, "%ld failures for three differences\n", added);
    ok(callerLine, "the sequence's failures stood at line %d\n", win32_test::location().line);
}

void test_last_error_sentinel()
{
    SetLastError(kLastErrorSentinel);
    HANDLE none = CreateFileA("Z:\\kr905-harness\\no-such-folder\\file", GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    DWORD error = GetLastError();
    ok(none == INVALID_HANDLE_VALUE, "a missing file opened\n");
    ok(error != kLastErrorSentinel, "a failing call left the sentinel\n");
}

LRESULT CALLBACK PlainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

void test_window_on_the_display()
{
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = PlainWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"KR905HarnessWindow";
    ok(RegisterClassW(&windowClass) != 0, "RegisterClassW failed: %lu\n", GetLastError());
    HWND window = CreateWindowW(L"KR905HarnessWindow", L"KR905 harness window", WS_OVERLAPPEDWINDOW,
                                10, 10, 300, 200, nullptr, nullptr, windowClass.hInstance, nullptr);
    ok(window != nullptr, "CreateWindowW failed: %lu\n", GetLastError());
    if (!window)
        return;
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    ok(FindWindowW(nullptr, L"KR905 harness window") == window, "window not found by its title\n");
    ok(IsWindowVisible(window), "window not visible\n");
    ok(DestroyWindow(window), "DestroyWindow failed: %lu\n", GetLastError());
}

}  // namespace

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "";
    if (strcmp(mode, "--crash") == 0) {
        SetErrorMode(SEM_NOGPFAULTERRORBOX);
        // NOLINTNEXTLINE(clang-analyzer-core.NullDereference): the crash the harness must see
        *static_cast<volatile int*>(nullptr) = 1;
    }
    if (strcmp(mode, "--no-summary") == 0)
        return 0;
    RUN_TEST(test_passing_check);
    RUN_TEST(test_helper_reports_the_caller);
    RUN_TEST(test_skip_is_no_failure);
    RUN_TEST(test_platform_marks);
    RUN_TEST(test_last_error_sentinel);
    RUN_TEST(test_message_sequence);
    if (strcmp(mode, "--fail") == 0)
        RUN_TEST(test_failing_check);
    if (strcmp(mode, "--todo-passes") == 0)
        RUN_TEST(test_todo_that_passes);
    if (strcmp(mode, "--window") == 0)
        RUN_TEST(test_window_on_the_display);
    return win32_test_finish();
}
