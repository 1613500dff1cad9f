// KR905MON's launch under Wine: the exit codes of a start that cannot become the
// monitor, the mailslot failure shown with text 4847, a running monitor with its
// mutex, mailslot and title, the hand-over of a second start, no hand-over to an
// instance mutex that another user made, a second port, and printer and port
// names with ';' and '\'.
#include <windows.h>

#include <sddl.h>

#include <string>

#include "bench_client.h"
#include "monitor_fixture.h"
#include "private_messages.h"
#include "win32_test.h"

namespace {

constexpr DWORD ExitWaitMs = 20000;
const char kDriver[] = "KR905 LP Driver";

// ok() that also gives the condition back, for checks a test cannot go on without.
bool Require(bool condition, const char* what)
{
    ok(condition, "%s\n", what);
    return condition;
}

bool AddPrinter(const char* name, const char* port, long startFlag)
{
    std::string error;
    bool added = BenchSpoolerAdd(name, port, kDriver, startFlag, &error);
    ok(added, "spooler-add %s: %s\n", name, error.c_str());
    return added;
}

// Starts the monitor and expects it to end by itself with `expected`.
void ExpectExit(const std::string& kit, const std::string& arguments, DWORD expected, const char* what)
{
    MonitorRun run;
    if (!StartMonitor(kit, arguments, &run)) {
        ok(false, "%s: the monitor did not start (%lu)\n", what, GetLastError());
        return;
    }
    DWORD code = WaitMonitorExit(&run, ExitWaitMs);
    ok(code == expected, "%s: exit code %lu, expected %lu\n", what, code, expected);
    EndMonitor(&run);
}

bool KernelObjectExists(const std::wstring& mutexName)
{
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, mutexName.c_str());
    if (mutex == nullptr)
        return false;
    CloseHandle(mutex);
    return true;
}

HANDLE OpenMailslotForWriting(const std::wstring& name)
{
    return CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

void test_exit_codes()
{
    std::string kit = PrepareKit("full", KitChoice());
    ok(!kit.empty(), "kit prepared\n");
    AddPrinter("MonTest P", "USB001", 0);
    AddPrinter("MonTest NoFlag", "USB001", -1);
    AddPrinter("MonTest Flag1", "USB001", 1);

    ExpectExit(kit, "", 0, "empty command line");
    ExpectExit(kit, "MonTest P;USB001;lmex", 0, "two separators");
    ExpectExit(kit, "MonTest P", 0, "no separator");
    ExpectExit(kit, "MonTest Missing;USB001;lmex;", 0, "printer missing");
    ExpectExit(kit, "MonTest NoFlag;USB001;lmex;", 0, "start flag absent");
    ExpectExit(kit, "MonTest Flag1;USB001;lmex;", 0, "start flag 1");
    ExpectExit(kit, std::string(31000, 'n') + ";USB001;lmex;", 0, "31,000-character printer name");

    // The instance name taken by an object of another kind: the mutex cannot be made.
    HANDLE squatter = CreateEventW(nullptr, TRUE, FALSE, L"Global\\MonTest PUSB001");
    ok(squatter != nullptr, "event under the instance name\n");
    ExpectExit(kit, "MonTest P;USB001;lmex;", 0, "mutex cannot be created");
    if (squatter != nullptr)
        CloseHandle(squatter);

    const struct {
        const char* name;
        KitChoice choice;
    } kits[] = {
        {"no_analyzer", [] { KitChoice c; c.analyzer = ""; return c; }()},
        {"analyzer_incomplete", [] { KitChoice c; c.analyzer = "stub_analyzer_incomplete.dll"; return c; }()},
        {"no_resources", [] { KitChoice c; c.resources = ""; return c; }()},
        {"no_port_library", [] { KitChoice c; c.port = ""; return c; }()},
        {"port_library_incomplete", [] { KitChoice c; c.port = "stub_port_incomplete.dll"; return c; }()},
    };
    for (const auto& k : kits) {
        std::string folder = PrepareKit(k.name, k.choice);
        ok(!folder.empty(), "kit %s prepared\n", k.name);
        ExpectExit(folder, "MonTest P;USB001;lmex;", 0, k.name);
    }

    // A library in the current directory is never loaded: the kit without an
    // analyzer runs with the current directory holding one.
    std::string bare = PrepareKit("no_analyzer", [] { KitChoice c; c.analyzer = ""; return c; }());
    std::string full = PrepareKit("full", KitChoice());
    MonitorRun run;
    std::string program = bare + "KR905MON.exe";
    std::string commandLine = "\"" + program + "\" MonTest P;USB001;lmex;";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (Require(CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                               full.c_str(), &startup, &info) != 0,
                "start in a folder holding KR905AN.dll")) {
        CloseHandle(info.hThread);
        run.process = info.hProcess;
        DWORD code = WaitMonitorExit(&run, ExitWaitMs);
        ok(code == 0, "current directory's analyzer: exit code %lu, expected 0\n", code);
        EndMonitor(&run);
    }
}

void test_mailslot_not_creatable()
{
    std::string kit = PrepareKit("full", KitChoice());
    // The name taken first by someone else: the monitor cannot create its mailslot.
    HANDLE taken = CreateMailslotW(L"\\\\.\\mailslot\\MonTest P\\lmtosm\\USB001", 0, 0, nullptr);
    ok(taken != INVALID_HANDLE_VALUE, "mailslot taken (%lu)\n", GetLastError());
    MonitorRun run;
    if (!Require(StartMonitor(kit, "MonTest P;USB001;lmex;", &run), "monitor started")) {
        CloseHandle(taken);
        return;
    }
    HWND box = WaitForWindow(L"MonTest P", WindowWaitMs, L"#32770");
    ok(box != nullptr, "message box with the printer name as caption\n");
    if (box != nullptr) {
        std::wstring text = MessageBoxText(box);
        ok(text == L"The status monitor cannot start.", "message box shows text 4847: %ls\n", text.c_str());
        SaveScreenshot("launch-mailslot-not-creatable");
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
    DWORD code = WaitMonitorExit(&run, ExitWaitMs);
    ok(code == 0, "exit code %lu, expected 0\n", code);
    EndMonitor(&run);
    CloseHandle(taken);
}

void test_running_monitor_and_second_starts()
{
    std::string kit = PrepareKit("full", KitChoice());
    MonitorRun first;
    if (!Require(StartMonitor(kit, "MonTest P;USB001;lmex;", &first), "first monitor started"))
        return;
    HWND window = WaitForWindow(L"MonTest P on USB001", WindowWaitMs);
    ok(window != nullptr, "main window found by its title\n");
    if (window == nullptr) {
        EndMonitor(&first);
        return;
    }
    SaveScreenshot("launch-running");
    ok(KernelObjectExists(L"Global\\MonTest PUSB001"), "instance mutex exists\n");
    HANDLE mailslot = OpenMailslotForWriting(L"\\\\.\\mailslot\\MonTest P\\lmtosm\\USB001");
    ok(mailslot != INVALID_HANDLE_VALUE, "mailslot opens (%lu)\n", GetLastError());
    if (mailslot != INVALID_HANDLE_VALUE)
        CloseHandle(mailslot);

    // The service does not run: the status comes through the port library.
    ok(WaitForLogLine(first, "analyze kind=0 length=64 head=STATUS-", 1, 10000) >= 1,
       "direct status read reached the analyzer\n");

    // A second start for the same printer and port hands over and ends with 1.
    ExpectExit(kit, "MonTest P;USB001;drex;", 1, "second start, same port");
    ExpectExit(kit, "MonTest P;USB001;lmex;", 1, "second start by the language monitor");

    // Another port runs a monitor of its own.
    MonitorRun second;
    if (Require(StartMonitor(kit, "MonTest P;USB002;drex;", &second), "second port started")) {
        HWND other = WaitForWindow(L"MonTest P on USB002", WindowWaitMs);
        ok(other != nullptr && other != window, "second port has its own window\n");
        SaveScreenshot("launch-two-ports");
        if (other != nullptr)
            CloseMonitor(other, &second, "second port");
        EndMonitor(&second);
    }
    CloseMonitor(window, &first, "first monitor");
    ok(!KernelObjectExists(L"Global\\MonTest PUSB001"), "instance mutex gone after the end\n");
}

// A mutex of the instance name's that "another user" made first: its owner is
// another user's identifier, everyone may open it. Windows lets only a process
// with the restore privilege give an object a foreign owner; null when refused.
HANDLE CreateMutexOfAnotherUser(const wchar_t* name)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:S-1-5-21-1-2-3-1001D:(A;;GA;;;WD)", SDDL_REVISION_1,
                                                              &descriptor, nullptr))
        return nullptr;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
    HANDLE mutex = CreateMutexW(&attributes, FALSE, name);
    LocalFree(descriptor);
    return mutex;
}

// Another user's mutex under the instance name is no monitor of ours: the start
// neither hands over to a window of the monitor's title nor runs, and ends with 0;
// the mutex stays the other user's.
void test_instance_mutex_of_another_user()
{
    std::string kit = PrepareKit("full", KitChoice());
    HANDLE squatter = CreateMutexOfAnotherUser(L"Global\\MonTest PUSB001");
    if (squatter == nullptr) {
        skip("no mutex with another user's owner (%lu)\n", GetLastError());
        return;
    }
    HWND decoy =
        CreateWindowW(L"STATIC", L"MonTest P on USB001", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ok(decoy != nullptr, "a window with the monitor's title\n");
    ExpectExit(kit, "MonTest P;USB001;drex;", 0, "start under another user's instance mutex");
    ExpectExit(kit, "MonTest P;USB001;lmex;", 0, "language-monitor start under another user's instance mutex");
    MSG msg = {};
    ok(!PeekMessageW(&msg, decoy, MsgSecondStart, MsgSecondStart, PM_REMOVE), "no hand-over (wParam %u)\n",
       static_cast<unsigned>(msg.wParam));
    ok(FindWindowW(nullptr, L"MonTest P on USB001") == decoy, "no monitor window besides the decoy\n");
    DestroyWindow(decoy);
    CloseHandle(squatter);

    // Once the other user's mutex is gone the same start runs as the monitor.
    MonitorRun run;
    if (Require(StartMonitor(kit, "MonTest P;USB001;drex;", &run), "monitor started after the other user's end")) {
        HWND window = WaitForWindow(L"MonTest P on USB001", WindowWaitMs);
        ok(window != nullptr, "main window after the other user's mutex is gone\n");
        if (window != nullptr)
            CloseMonitor(window, &run, "monitor");
        EndMonitor(&run);
    }
}

// Writes one notification: `size` bytes, the 32-bit length field at offset 12
// holding `lengthField`, a text at the start.
bool WriteNotification(HANDLE mailslot, const char* text, DWORD size, DWORD lengthField)
{
    std::string message(size, '\0');
    message.replace(0, strlen(text) < size ? strlen(text) : size, text, strlen(text) < size ? strlen(text) : size);
    if (size >= 16)
        memcpy(&message[12], &lengthField, 4);
    DWORD written = 0;
    return WriteFile(mailslot, message.data(), size, &written, nullptr) && written == size;
}

void test_names_with_separators_and_mailslot()
{
    std::string kit = PrepareKit("full", KitChoice());
    if (!AddPrinter("MonTest A;B", "USB\\7", 0))
        return;
    MonitorRun run;
    if (!Require(StartMonitor(kit, "MonTest A;B;USB\\7;lmol;x", &run), "monitor started"))
        return;
    HWND window = WaitForWindow(L"MonTest A;B on USB\\7", WindowWaitMs);
    ok(window != nullptr, "title holds the printer with ';' and the port with '\\'\n");
    ok(KernelObjectExists(L"Global\\MonTest A;BUSB|7"), "mutex name has '|' for '\\'\n");
    HANDLE mailslot = OpenMailslotForWriting(L"\\\\.\\mailslot\\MonTest A;B\\lmtosm\\USB\\7");
    ok(mailslot != INVALID_HANDLE_VALUE, "mailslot keeps the '\\' (%lu)\n", GetLastError());
    if (mailslot != INVALID_HANDLE_VALUE) {
        // Written within one cycle: all of them reach the analyzer in order, each with
        // its own bytes; the oversized one is dropped.
        ok(WriteNotification(mailslot, "N1", 20, 20), "N1 written\n");
        ok(WriteNotification(mailslot, "N2", 1024, 1024), "N2 written\n");
        ok(WriteNotification(mailslot, "TOOLONG", 5000, 5000), "5000-byte message written\n");
        ok(WriteNotification(mailslot, "N3", 16, 16), "N3 written\n");
        CloseHandle(mailslot);
        ok(WaitForLogLine(run, "analyze kind=1", 3, 10000) >= 3, "three notifications analysed\n");
        std::vector<std::string> notes;
        for (const std::string& line : ReadStubLog(run))
            if (line.compare(0, 14, "analyze kind=1") == 0)
                notes.push_back(line);
        const char* expected[] = {"analyze kind=1 length=20 head=N1", "analyze kind=1 length=1024 head=N2",
                                  "analyze kind=1 length=16 head=N3"};
        ok(notes.size() == 3, "%u notifications analysed, expected 3\n", static_cast<unsigned>(notes.size()));
        for (size_t i = 0; i < notes.size() && i < 3; ++i)
            ok(notes[i].compare(0, strlen(expected[i]), expected[i]) == 0, "notification %u: %s\n",
               static_cast<unsigned>(i), notes[i].c_str());
    }
    if (window != nullptr) {
        SaveScreenshot("launch-separators");
        CloseMonitor(window, &run, "names with separators");
    }
    EndMonitor(&run);
    std::string error;
    BenchSpoolerRemove("MonTest A;B", &error);
}

std::wstring InstanceNameOf(const std::wstring& names)
{
    std::wstring replaced = names;
    unsigned sum = 0;
    for (wchar_t& c : replaced) {
        if (c == L'\\')
            c = L'|';
        sum = (sum + c) % 65536;
    }
    std::wstring name = L"Global\\" + replaced;
    if (replaced.size() > 251)
        name = name.substr(0, 255) + std::to_wstring(sum);
    return name;
}

void test_long_names()
{
    std::string kit = PrepareKit("full", KitChoice());
    for (size_t total : {251u, 252u}) {
        std::string port = "USB" + std::string(total - 3 - 200, '9');
        std::string printer = "MonTest " + std::string(200 - 8, 'L');
        std::string error;
        if (!BenchSpoolerAdd(printer.c_str(), port.c_str(), kDriver, 0, &error)) {
            skip("long names: the spooler refuses them (%s)\n", error.c_str());
            return;
        }
        MonitorRun run;
        if (!Require(StartMonitor(kit, printer + ";" + port + ";drex;", &run), "monitor started"))
            continue;
        std::wstring names(printer.begin(), printer.end());
        names.append(port.begin(), port.end());
        std::wstring title(printer.begin(), printer.end());
        title += L" on ";
        title.append(port.begin(), port.end());
        // The mailslot name is longer than the mutex name: past MAX_PATH, Wine refuses
        // it and the monitor shows text 4847 instead of its window. The mutex is held
        // while either is shown.
        HWND window = nullptr, box = nullptr;
        std::wstring caption(printer.begin(), printer.end());
        for (DWORD waited = 0; waited < WindowWaitMs && window == nullptr && box == nullptr; waited += 100) {
            window = FindWindowW(nullptr, title.c_str());
            box = FindWindowW(L"#32770", caption.c_str());
            Sleep(100);
        }
        ok(window != nullptr || box != nullptr, "%u characters: window or message box shown\n",
           static_cast<unsigned>(total));
        std::wstring mutex = InstanceNameOf(names);
        ok(mutex.size() == (total == 251 ? 258u : 260u), "expected name length %u\n",
           static_cast<unsigned>(mutex.size()));
        ok(KernelObjectExists(mutex), "%u characters: instance name %ls\n", static_cast<unsigned>(total),
           mutex.substr(mutex.size() - 8).c_str());
        if (total == 252)
            SaveScreenshot("launch-long-names");
        if (window != nullptr)
            CloseMonitor(window, &run, "long names");
        if (box != nullptr) {
            trace("%u characters: mailslot name refused, message box shown\n", static_cast<unsigned>(total));
            ok(MessageBoxText(box) == L"The status monitor cannot start.", "text 4847\n");
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            DWORD code = WaitMonitorExit(&run, ExitWaitMs);
            ok(code == 0, "exit code %lu after the message box\n", code);
        }
        EndMonitor(&run);
        BenchSpoolerRemove(printer.c_str(), &error);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (!ReadMonitorPaths(argc, argv)) {
        printf("usage: kr905_monitor_launch_test KR905MON.exe kr905bench.exe stub-folder\n");
        return 2;
    }
    std::string error;
    if (!BenchStart(gPaths.bench.c_str(), &error)) {
        ok(false, "bench started: %s\n", error.c_str());
        return win32_test::finish();
    }
    win32_test::run("exit_codes", test_exit_codes);
    win32_test::run("mailslot_not_creatable", test_mailslot_not_creatable);
    win32_test::run("running_monitor_and_second_starts", test_running_monitor_and_second_starts);
    win32_test::run("instance_mutex_of_another_user", test_instance_mutex_of_another_user);
    win32_test::run("names_with_separators_and_mailslot", test_names_with_separators_and_mailslot);
    win32_test::run("long_names", test_long_names);
    BenchStop(&error);
    return win32_test::finish();
}
