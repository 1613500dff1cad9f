// Where the kit's cleaning dialog (KR905UI.dll) takes the port library from: beside
// itself (the driver's folder) or the system folder, never from the program's
// PATH. The dialog runs in this test's process, whose own folder holds no port
// library; a logging stand-in of the port library lies beside the UI library or
// in a folder on PATH, and the dialog's start button is pressed.
//   cleaning_library_test <KR905UI.dll> <logging port library>
#include <windows.h>

#include <string>

#include "driver_kit_entry_points.h"
#include "test_support.h"
#include "win32_test.h"

namespace {

// The dialog's controls (the kit's own resource numbers).
constexpr int CleaningResult = 203;
constexpr int CleaningStart = 204;

const wchar_t kPrinter[] = L"Cleaning Library P";
const wchar_t kDriver[] = L"Cleaning Library Driver";

const char* gUiLibrary = nullptr;
const char* gPortLibrary = nullptr;

// Presses Start in the dialog of this process, keeps its result text, closes it.
DWORD WINAPI PressStart(void* resultText)
{
    HWND dialog = WaitForOwnDialog(10000);
    if (dialog == nullptr)
        return 0;
    SendMessageW(dialog, WM_COMMAND, CleaningStart, 0);
    wchar_t text[512] = L"";
    GetDlgItemTextW(dialog, CleaningResult, text, 512);
    *static_cast<std::wstring*>(resultText) = text;
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    return 0;
}

bool Copy(const std::string& from, const std::string& to)
{
    return CopyFileA(WindowsPathOf(from.c_str()).c_str(), to.c_str(), FALSE) != 0;
}

void test_port_library_beside_the_ui_library_only()
{
    std::string error;
    if (!AddSpoolerPrinter(kPrinter, kDriver, &error)) {
        ok(false, "no spooler printer: %s\n", error.c_str());
        return;
    }
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    std::string root = std::string(temp) + "kr905_cleaning_" + std::to_string(GetCurrentProcessId()) + "\\";
    std::string log = root + "port.log";
    SetEnvironmentVariableA("KR905_STUB_LOG", log.c_str());
    char path[32768] = {};
    GetEnvironmentVariableA("PATH", path, sizeof path);

    const struct {
        const char* what;
        bool beside;  // the port library beside the UI library, else in a folder on PATH
        bool sent;
    } cases[] = {
        {"beside the UI library", true, true},
        {"only on PATH", false, false},
    };
    for (const auto& c : cases) {
        std::string driver = root + "driver\\", elsewhere = root + "elsewhere\\";
        CreateDirectoryA(root.c_str(), nullptr);
        CreateDirectoryA(driver.c_str(), nullptr);
        CreateDirectoryA(elsewhere.c_str(), nullptr);
        std::string port = (c.beside ? driver : elsewhere) + "KR905PC.dll";
        ok(Copy(gUiLibrary, driver + "KR905UI.dll") && Copy(gPortLibrary, port), "%s: libraries not copied: %lu\n",
           c.what, GetLastError());
        SetEnvironmentVariableA("PATH", (elsewhere + ";" + path).c_str());
        DeleteFileA(log.c_str());

        {
            UniqueModule ui(LoadLibraryExA((driver + "KR905UI.dll").c_str(), nullptr, 0));
            auto cleaning = BindEntryPoint<CleaningInkPassRefFn>(ui.get(), "CleaningInkPassRef");
            ok(cleaning != nullptr, "%s: no CleaningInkPassRef: error %lu\n", c.what, GetLastError());
            std::wstring result;
            UniqueHandle presser(CreateThread(nullptr, 0, PressStart, &result, 0, nullptr));
            if (cleaning)
                cleaning(nullptr, kPrinter);
            WaitForSingleObject(presser.get(), 15000);
            bool logged = Contains(ReadWholeFile(log), "vendor direction=0 length=8 first=20");
            ok(logged == c.sent, "%s: the cleaning block %s the port library\n", c.what,
               logged ? "reached" : "did not reach");
            ok(!result.empty(), "%s: no result shown\n", c.what);
            trace("%s: %ls\n", c.what, result.c_str());
        }
        SetEnvironmentVariableA("PATH", path);
        DeleteFileA(port.c_str());
        DeleteFileA((driver + "KR905UI.dll").c_str());
        RemoveDirectoryA(driver.c_str());
        RemoveDirectoryA(elsewhere.c_str());
    }
    DeleteFileA(log.c_str());
    RemoveDirectoryA(root.c_str());
    SetEnvironmentVariableA("KR905_STUB_LOG", nullptr);
    DeleteSpoolerPrinter(kPrinter, kDriver);
}

}  // namespace

int main(int argc, char** argv)
{
    if (!ExpectArguments(argc, argv, "<KR905UI.dll> <port library>"))
        return 2;
    gUiLibrary = argv[1];
    gPortLibrary = argv[2];
    RUN_TEST(test_port_library_beside_the_ui_library_only);
    return win32_test::finish();
}
