// A simulated network printer in another process: the LAN library, loaded from the
// system directory, talks to lan_printer_host, whose log tells what it received.
//   lan_printer_host_test <wrxnwif_nus.dll> <lan_printer_host.exe>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lan_fixture.h"
#include "test_support.h"
#include "win32_test.h"

namespace {

// Checks the library across a process boundary, with the calls made here and the printer living in
// a child process. StartHost creates two named events, passes their names on the command line and
// waits until the child is ready. main then opens both channels, writes two bytes, reads one
// 300-byte reply and closes the channels. StopHost has to run before the log is compared, because
// it ends the child, collects the lines and deletes the file.
typedef HANDLE(WINAPI* OpenPortFn)(const wchar_t*, DWORD, DWORD, DWORD);
typedef BOOL(WINAPI* CloseHandleFn)(HANDLE);
typedef BOOL(WINAPI* ReadFn)(HANDLE, void*, DWORD, DWORD*, void*, void*);
typedef BOOL(WINAPI* WriteFn)(HANDLE, const void*, DWORD, DWORD*, void*, void*);
typedef BOOL(WINAPI* SetTimeoutsFn)(HANDLE, COMMTIMEOUTS*);

// Owns the child's process handle and the event that ends it, from StartHost until StopHost resets
// them.
struct HostProcess {
    UniqueHandle process;
    UniqueHandle stop;
    std::string logFile;
};

bool StartHost(const char* exePath, HostProcess* host)
{
    // The process id goes into the event names and the log name, so two runs at the same time do
    // not share them.
    DWORD pid = GetCurrentProcessId();
    char stopName[64], readyName[64], temp[MAX_PATH];
    snprintf(stopName, sizeof(stopName), "KR905BenchLanStop-%lu", pid);
    snprintf(readyName, sizeof(readyName), "KR905BenchLanReady-%lu", pid);
    GetTempPathA(MAX_PATH, temp);
    host->logFile = std::string(temp) + "kr905_lan_host_" + std::to_string(pid) + ".log";
    // Created before the child starts, so the name exists when the child looks for it. It is a
    // manual-reset event, so once set it stays set, whenever the child comes to wait on it.
    host->stop.reset(CreateEventA(nullptr, TRUE, FALSE, stopName));
    UniqueHandle ready(CreateEventA(nullptr, TRUE, FALSE, readyName));
    std::string exe = WindowsPathOf(exePath);
    // The paths are quoted because they may contain spaces, and the scenario because it does;
    // unquoted, each would reach the child as several arguments.
    std::string command = "\"" + exe + "\" --stop " + stopName + " --ready " + readyName +
                          " --port WRX_HOST1: --scenario \"reply size 300\" --log \"" +
                          host->logFile + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    // CreateProcessA takes a writable command line, so it gets a null-terminated copy instead of
    // the string's own constant buffer.
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    PROCESS_INFORMATION process = {};
    bool started = host->stop && ready &&
                   CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                  nullptr, &startup, &process);
    ok(started, "%s not started: error %lu", exe.c_str(), GetLastError());
    bool listening = false;
    if (started) {
        host->process.reset(process.hProcess);
        // The thread handle is not used, but CreateProcessA hands it over as well; this owner
        // closes it at the end of the block.
        UniqueHandle thread(process.hThread);
        // Waits for whichever comes first. The ready event is at index 0, so only it gives
        // WAIT_OBJECT_0; a child that exits early gives WAIT_OBJECT_0 + 1 and fails at once
        // instead of after 30 seconds.
        HANDLE waits[2] = {ready.get(), process.hProcess};
        listening = WaitForMultipleObjects(2, waits, FALSE, 30000) == WAIT_OBJECT_0;
        ok(listening, "the host did not get ready");
    }
    return listening;
}

// Stops the host; its exit code and the lines of its log.
std::vector<std::string> StopHost(HostProcess* host)
{
    std::vector<std::string> lines;
    if (host->process) {
        SetEvent(host->stop.get());
        ok(WaitForSingleObject(host->process.get(), 30000) == WAIT_OBJECT_0, "the host did not stop");
        // Starts as a failure, so an exit code that cannot be fetched does not pass for success.
        DWORD code = 1;
        GetExitCodeProcess(host->process.get(), &code);
        ok(code == 0, "the host ended with %lu", code);
    }
    host->process.reset();
    host->stop.reset();
    // Opened only after the wait for the child, so the log of a host that ended in time is
    // complete.
    FILE* file = fopen(host->logFile.c_str(), "r");
    ok(file != nullptr, "no log %s", host->logFile.c_str());
    char buffer[512];
    while (file && fgets(buffer, sizeof(buffer), file)) {
        std::string line = buffer;
        // Removes the line end, which fgets keeps and which would make every comparison in main
        // fail.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        size_t space = line.find(' ');  // the time
        lines.push_back(space == std::string::npos ? line : line.substr(space + 1));
    }
    if (file)
        fclose(file);
    // The file is closed first, since Windows does not delete a file that the C library still
    // holds open.
    DeleteFileA(host->logFile.c_str());
    return lines;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!ExpectArguments(argc, argv, "<wrxnwif_nus.dll> <lan_printer_host.exe>"))
        return 2;
    ok(InstallIntoSystemDirectory(argv[1], "wrxnwif_nus.dll"), "library not installed");
    char directory[MAX_PATH] = {};
    GetSystemDirectoryA(directory, MAX_PATH);
    UniqueModule library(LoadLibraryA((std::string(directory) + "\\wrxnwif_nus.dll").c_str()));
    HMODULE module = library.get();
    ok(module != nullptr, "library not loaded: error %lu", GetLastError());
    HostProcess host;
    if (module && StartHost(argv[2], &host)) {
        OpenPortFn open = BindEntryPoint<OpenPortFn>(module, "WRXOpenPortLAN");
        CloseHandleFn close = BindEntryPoint<CloseHandleFn>(module, "WRXCloseHandleLAN");
        ReadFn read = BindEntryPoint<ReadFn>(module, "WRXReadLAN");
        WriteFn write = BindEntryPoint<WriteFn>(module, "WRXWriteLAN");
        SetTimeoutsFn setTimeouts = BindEntryPoint<SetTimeoutsFn>(module, "WRXSetTimeoutsLAN");
        COMMTIMEOUTS timeouts = {};
        timeouts.ReadTotalTimeoutConstant = 2000;
        timeouts.WriteTotalTimeoutConstant = 2000;

        // The write channel is opened first here, and the expected log below follows that order.
        HANDLE writer = open(L"WRX_HOST1:", 1, 0, 0);
        HANDLE reader = open(L"WRX_HOST1:", 2, 0, 0);
        ok(writer && reader, "channels: write %p read %p", writer, reader);
        if (writer && reader) {
            ok(setTimeouts(writer, &timeouts) && setTimeouts(reader, &timeouts),
               "time-outs not set");
            const uint8_t data[] = {0x1B, 0x40};
            DWORD n = 0;
            ok(write(writer, data, sizeof(data), &n, nullptr, nullptr) && n == 2, "written %lu",
               n);
            uint8_t buffer[4096];
            n = 0;
            // 300 is the reply size given to the child in its --scenario argument.
            ok(read(reader, buffer, sizeof(buffer), &n, nullptr, nullptr) && n == 300,
               "read %lu bytes", n);
            // && evaluates from left to right, so the write channel closes first, as the log
            // expects; if that fails, the second close is not tried.
            ok(close(writer) && close(reader), "channels did not close");
        }
        std::vector<std::string> log = StopHost(&host);
        const char* expected[] = {"lan-write open 1 00", "lan-read open 2 00",
                                  "lan-write write 1B 40", "lan-read read 300",
                                  "lan-write close 1",  "lan-read close 2"};
        size_t count = sizeof(expected) / sizeof(expected[0]);
        ok(log.size() == count, "log has %u lines", static_cast<unsigned>(log.size()));
        // Bounded by both lengths, so a log that is too short or too long fails the count check
        // without reading past either list.
        for (size_t i = 0; i < log.size() && i < count; i++)
            ok(log[i] == expected[i], "log line %u: \"%s\"", static_cast<unsigned>(i),
               log[i].c_str());
        // This process never maps the port itself, so the mapping used above came from the child
        // and has to be gone once the child has ended.
        ok(open(L"WRX_HOST1:", 2, 0, 0) == nullptr, "the port is still set after the host ended");
    }
    return win32_test_finish();
}
