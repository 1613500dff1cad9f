// The monitor's real main window with the whole driver kit (analyzer, catalogue,
// port library, resource library with dialog 101) and a bench printer read
// directly through the port library: the layout of the dialog, the control texts
// from the catalogue, the hidden second indicator group, the status list and its
// column title, the level text, the pop-up title on labels out, minimise and
// restore in window mode, and the shutdown. Read from outside as a user sees it,
// with a screenshot of each state.
#include <windows.h>

#include <winspool.h>

#include <string>
#include <vector>

#include "bench_client.h"
#include "monitor_fixture.h"
#include "win32_test.h"

namespace {

constexpr DWORD WindowWaitMs = 20000;
constexpr DWORD TwoCyclesMs = 2600;
const char kDriver[] = "KR905 LP Driver";
const char kPrinter[] = "MonWin P";
const char kPort[] = "USB005";
const wchar_t kTitle[] = L"MonWin P Status Monitor - USB005";
const wchar_t kReady[] = L"The printer is ready to print.";
const wchar_t kLabelsOut[] = L"The printer is out of labels.";
const wchar_t kColumn[] = L"Printer status";
const wchar_t kColumnAttention[] = L"Printer status - please check";

std::string gKitFolder;  // the driver kit's libraries, with a trailing '\\'

std::string DriverFolder(const char* printerName)
{
    HANDLE printer = nullptr;
    if (!OpenPrinterA(const_cast<char*>(printerName), &printer, nullptr))
        return std::string();
    DWORD needed = 0;
    GetPrinterDriverA(printer, nullptr, 2, nullptr, 0, &needed);
    std::vector<BYTE> data(needed ? needed : 1);
    std::string folder;
    if (needed != 0 && GetPrinterDriverA(printer, nullptr, 2, data.data(), needed, &needed)) {
        folder = reinterpret_cast<DRIVER_INFO_2A*>(data.data())->pDriverPath;
        folder.resize(folder.rfind('\\') + 1);
    }
    ClosePrinter(printer);
    return folder;
}

bool SetUp()
{
    std::string error;
    if (!BenchStart(gPaths.bench.c_str(), &error) ||
        !BenchAddUsb(kPort, "KR905 LP", nullptr, nullptr, &error) ||
        !BenchSpoolerAdd(kPrinter, kPort, kDriver, 0, &error)) {
        ok(false, "bench: %s\n", error.c_str());
        return false;
    }
    std::string folder = DriverFolder(kPrinter);
    bool copied = !folder.empty() &&
                  CopyFileA((gKitFolder + "KR905RS.dll").c_str(), (folder + "KR905RS.dll").c_str(), FALSE) &&
                  CopyFileA((gKitFolder + "KR905SH.chm").c_str(), (folder + "KR905SH.chm").c_str(), FALSE);
    ok(copied, "resource library and help file in the driver folder %s\n", folder.c_str());
    return copied;
}

std::wstring WaitForFirstLine(HWND list, const wchar_t* text, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    std::wstring line;
    do {
        line = ListItemCount(list) > 0 ? ListItemText(list, 0) : std::wstring();
        if (line.compare(0, wcslen(text), text) == 0)
            break;
        Sleep(100);
    } while (GetTickCount() - start < timeoutMs);
    return line;
}

std::wstring ControlText(HWND window, int id)
{
    wchar_t text[256] = {};
    GetDlgItemTextW(window, id, text, 256);
    return text;
}

RECT ClientRectOfControl(HWND window, int id)
{
    RECT rect = {};
    GetWindowRect(GetDlgItem(window, id), &rect);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

void CheckLayoutAndTexts(HWND window)
{
    // At 96 DPI the template's geometry stands; dialog units put it within a pixel
    // of the layout table (193, 11, 275 x 162).
    RECT list = ClientRectOfControl(window, 1004);
    auto within = [](long value, long expected) { return value >= expected - 1 && value <= expected + 1; };
    ok(within(list.left, 193) && within(list.top, 11) && within(list.right - list.left, 275) &&
           within(list.bottom - list.top, 162),
       "list at (%ld,%ld) %ld x %ld\n", list.left, list.top, list.right - list.left,
       list.bottom - list.top);
    for (int id : {1013, 1014, 1020, 1021})
        ok(!IsWindowVisible(GetDlgItem(window, id)), "control %d shown\n", id);
    ok(!IsWindowEnabled(GetDlgItem(window, 1028)), "cancel button enabled without a job\n");
    for (int id : {1028, 1036, 1037, 1041})
        ok(!ControlText(window, id).empty(), "control %d has no text\n", id);
    RECT rect = {}, desktop = {};
    GetWindowRect(window, &rect);
    GetWindowRect(GetDesktopWindow(), &desktop);
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    ok(rect.left == (desktop.right - width) / 2 && rect.top == (desktop.bottom - height) / 2,
       "a first start is not centred: (%ld,%ld)\n", rect.left, rect.top);
}

void test_kit_window()
{
    KitChoice choice;
    std::string analyzer = gKitFolder + "KR905AN.dll", catalogue = gKitFolder + "KR905DI.dll",
                port = gKitFolder + "KR905PC.dll";
    choice.analyzer = analyzer.c_str();
    choice.catalogue = catalogue.c_str();
    choice.port = port.c_str();
    choice.resources = "";
    std::string kit = PrepareKit("window_kit", choice);
    MonitorRun run;
    if (!StartMonitor(kit, std::string(kPrinter) + ";" + kPort + ";drex;", &run)) {
        ok(false, "monitor did not start\n");
        return;
    }
    HWND window = WaitForWindow(kTitle, WindowWaitMs);
    ok(window != nullptr, "window not found\n");
    if (window == nullptr) {
        EndMonitor(&run);
        return;
    }
    HWND list = GetDlgItem(window, 1004);
    std::wstring line = WaitForFirstLine(list, kReady, 10000);
    ok(line == kReady, "ready printer: %ls\n", line.c_str());
    ok(ListColumnTitle(list) == kColumn, "column title %ls\n", ListColumnTitle(list).c_str());
    std::wstring level = ControlText(window, 1042);
    ok(!level.empty() && level.back() == L'%', "level text '%ls'\n", level.c_str());
    CheckLayoutAndTexts(window);
    SaveScreenshot("window-kit-ready");

    std::string error;
    ok(BenchNow(kPort, "labels out", &error), "labels out: %s\n", error.c_str());
    line = WaitForFirstLine(list, kLabelsOut, TwoCyclesMs);
    ok(line.compare(0, wcslen(kLabelsOut), kLabelsOut) == 0, "labels out: %ls\n", line.c_str());
    ok(ListColumnTitle(list) == kColumnAttention, "attention title %ls\n", ListColumnTitle(list).c_str());
    Sleep(1200);  // one more second: the picture steps
    SaveScreenshot("window-kit-labels-out");
    ok(BenchNow(kPort, "labels in", &error), "labels in: %s\n", error.c_str());

    PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    Sleep(500);
    ok(IsIconic(window), "window mode: minimise did not minimise\n");
    PostMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
    Sleep(500);
    ok(!IsIconic(window) && IsWindowVisible(window), "window not restored\n");

    PostMessageW(window, WM_APP + 4, 0, 0);
    DWORD code = WaitMonitorExit(&run, 15000);
    ok(code == 1, "exit code %lu\n", code);
    EndMonitor(&run);
}

}  // namespace

int main(int argc, char** argv)
{
    if (!ReadMonitorPaths(argc, argv) || argc < 5) {
        printf("usage: monitor_window_kit_test KR905MON.exe kr905bench.exe stub-folder kit-folder\n");
        return 2;
    }
    gKitFolder = WindowsPath(argv[4]);
    if (gKitFolder.back() != '\\')
        gKitFolder += '\\';
    if (SetUp())
        win32_test::run("kit_window", test_kit_window);
    std::string error;
    BenchStop(&error);
    return win32_test::finish();
}
