// Checks the test harness itself: a passing program passes, and a failing check,
// a crash or a missing summary line each fail the ctest run (those cases are
// registered as tests that must fail). --window needs the harness's display.
#include <windows.h>

#include <cstring>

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
        *static_cast<volatile int*>(nullptr) = 1;
    }
    if (strcmp(mode, "--no-summary") == 0)
        return 0;
    RUN_TEST(test_passing_check);
    if (strcmp(mode, "--fail") == 0)
        RUN_TEST(test_failing_check);
    if (strcmp(mode, "--window") == 0)
        RUN_TEST(test_window_on_the_display);
    return win32_test_finish();
}
