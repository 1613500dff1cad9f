// kr905lmsim: a language-monitor simulator. It does to the status monitor what
// the printer driver's language monitor does around a print job: starts
// KR905MON with its command line, writes job notifications into the monitor's
// mailslot and tells the monitor's window the spooler job id (WM_APP+8).
//
//   kr905lmsim start MONITOR.exe PRINTER PORT [lmex|lmol]
//   kr905lmsim notify PRINTER PORT started|sent|ended JOBID [--pages N] [--document NAME] [--lmol]
//   kr905lmsim post-job PRINTER PORT JOBID [--lmol] [--wait MS]
//   kr905lmsim job MONITOR.exe PRINTER PORT JOBID [--pages N] [--document NAME] [--lmol]
//       (start, wait for the window, notify started, post the job id)
//   kr905lmsim driver-folder PRINTER
//       prints the printer's driver folder as the analyzer reports it (where the
//       monitor looks for the resource library and the help file)
//
// Names are taken in the system code page as on the monitor's command line. Exit
// code 0 on success, 1 with a message on stderr otherwise.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver_kit_binding.h"
#include "entry_point.h"
#include "job_notification.h"
#include "unique_owners.h"

namespace {

constexpr UINT JobIdMessage = WM_APP + 8;

int Fail(const char* format, const char* detail, DWORD code = 0)
{
    fprintf(stderr, "kr905lmsim: ");
    fprintf(stderr, format, detail);
    if (code)
        fprintf(stderr, " (error %lu)", code);
    fprintf(stderr, "\n");
    return 1;
}

std::wstring Wide(const char* text)
{
    int size = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text, -1, nullptr, 0);
    std::wstring out(size > 0 ? static_cast<size_t>(size) : 1, L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text, -1, &out[0], size);
    out.resize(wcslen(out.c_str()));
    return out;
}

// Catalogue text 4805 (the middle of the monitor's title), read as the monitor
// reads it: the catalogue library by plain name, the two-call read.
bool TitleText(std::wstring* text)
{
    UniqueModule catalogue(LoadLibraryW(L"KR905DI.dll"));
    CatalogueEntryPoints entries;
    if (!BindCatalogueEntryPoints(catalogue.get(), &entries))
        return false;
    HANDLE mapping = entries.DifmMapper(CatalogueId, CatalogueProduct);
    if (!mapping)
        return false;
    DWORD size = 0;
    entries.DifmGetRealDataStr(mapping, 4805, nullptr, &size);
    std::vector<wchar_t> buffer(size / 2 + 1, 0);
    DWORD capacity = size + 2;
    entries.DifmGetRealDataStr(mapping, 4805, buffer.data(), &capacity);
    entries.DifmUnMapper(CatalogueId, mapping);
    *text = buffer.data();
    return true;
}

// The monitor's window: printer, one space, text 4805, port.
HWND FindMonitorWindow(const std::wstring& printer, const std::wstring& port, DWORD waitMs)
{
    std::wstring middle;
    if (!TitleText(&middle))
        return nullptr;
    std::wstring title = printer + L" " + middle + port;
    DWORD start = GetTickCount();
    for (;;) {
        HWND window = FindWindowW(nullptr, title.c_str());
        if (window || GetTickCount() - start >= waitMs)
            return window;
        Sleep(100);
    }
}

int Start(const char* monitor, const char* printer, const char* port, const char* marker, HANDLE* process)
{
    std::string commandLine = std::string("\"") + monitor + "\" " + printer + ";" + port + ";" + marker + ";";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return Fail("cannot start %s", monitor, GetLastError());
    CloseHandle(info.hThread);
    if (process)
        *process = info.hProcess;
    else
        CloseHandle(info.hProcess);
    printf("started %s for %s on %s (%s), process %lu\n", monitor, printer, port, marker, info.dwProcessId);
    return 0;
}

int Notify(const char* printer, const char* port, JobEvent event, uint32_t jobId, uint32_t pages,
           const char* document, bool lmol)
{
    std::wstring name = Wide(document ? document : "");
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 names");
    JobNotification notification = MakeJobNotification(
        event, jobId, pages, reinterpret_cast<const char16_t*>(name.c_str()), name.size(), lmol ? JobFlagLmol : 0);
    uint8_t bytes[JobNotificationMaxSize];
    size_t size = WriteJobNotification(notification, bytes, sizeof(bytes));

    std::wstring mailslot = L"\\\\.\\mailslot\\" + Wide(printer) + L"\\lmtosm\\" + Wide(port);
    UniqueHandle slot(CreateFileW(mailslot.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!slot)
        return Fail("no monitor's mailslot for %s", printer, GetLastError());
    DWORD written = 0;
    if (!WriteFile(slot.get(), bytes, static_cast<DWORD>(size), &written, nullptr) || written != size)
        return Fail("cannot write to the mailslot of %s", printer, GetLastError());
    printf("notified job %u (%u bytes)\n", jobId, static_cast<unsigned>(size));
    return 0;
}

int PostJob(const char* printer, const char* port, uint32_t jobId, bool lmol, DWORD waitMs)
{
    HWND window = FindMonitorWindow(Wide(printer), Wide(port), waitMs);
    if (!window)
        return Fail("no monitor window for %s", printer);
    if (!PostMessageW(window, JobIdMessage, jobId, lmol ? 1 : 0))
        return Fail("cannot post to the monitor of %s", printer, GetLastError());
    printf("posted job %u (lmol %d)\n", jobId, lmol ? 1 : 0);
    return 0;
}

int PrintDriverFolder(const char* printer)
{
    UniqueModule analyzer(LoadLibraryW(L"KR905AN.dll"));
    auto getPath = analyzer ? BindEntryPoint<GetDriverFilePathFn>(analyzer.get(), "GetDriverFilePath") : nullptr;
    if (!getPath)
        return Fail("%s", "KR905AN.dll with GetDriverFilePath is not beside this program");
    std::wstring name = Wide(printer);
    DWORD size = 0;
    getPath(name.c_str(), nullptr, 0, &size);
    std::vector<wchar_t> folder(size / 2 + 1, 0);
    if (!size || !getPath(name.c_str(), folder.data(), size, &size))
        return Fail("no driver folder for %s", printer);
    int bytes = WideCharToMultiByte(CP_UTF8, 0, folder.data(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(bytes > 0 ? bytes : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, folder.data(), -1, &utf8[0], bytes, nullptr, nullptr);
    printf("%s\n", utf8.c_str());
    return 0;
}

struct Options {
    uint32_t pages = 0;
    const char* document = nullptr;
    bool lmol = false;
    DWORD waitMs = 0;
};

bool ReadOptions(int argc, char** argv, int first, Options* options)
{
    for (int i = first; i < argc; i++) {
        if (strcmp(argv[i], "--pages") == 0 && i + 1 < argc)
            options->pages = static_cast<uint32_t>(strtoul(argv[++i], nullptr, 10));
        else if (strcmp(argv[i], "--document") == 0 && i + 1 < argc)
            options->document = argv[++i];
        else if (strcmp(argv[i], "--lmol") == 0)
            options->lmol = true;
        else if (strcmp(argv[i], "--wait") == 0 && i + 1 < argc)
            options->waitMs = static_cast<DWORD>(strtoul(argv[++i], nullptr, 10));
        else
            return false;
    }
    return true;
}

bool ReadEvent(const char* word, JobEvent* event)
{
    if (strcmp(word, "started") == 0)
        *event = JobStarted;
    else if (strcmp(word, "sent") == 0)
        *event = JobSent;
    else if (strcmp(word, "ended") == 0)
        *event = JobEnded;
    else
        return false;
    return true;
}

int Usage()
{
    fprintf(stderr,
            "usage: kr905lmsim start MONITOR.exe PRINTER PORT [lmex|lmol]\n"
            "       kr905lmsim notify PRINTER PORT started|sent|ended JOBID [--pages N] [--document NAME] [--lmol]\n"
            "       kr905lmsim post-job PRINTER PORT JOBID [--lmol] [--wait MS]\n"
            "       kr905lmsim job MONITOR.exe PRINTER PORT JOBID [--pages N] [--document NAME] [--lmol]\n"
            "       kr905lmsim driver-folder PRINTER\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    std::string command = argv[1];
    Options options;
    if (command == "start" && (argc == 5 || argc == 6)) {
        const char* marker = argc == 6 ? argv[5] : "lmex";
        return Start(argv[2], argv[3], argv[4], marker, nullptr);
    }
    if (command == "driver-folder" && argc == 3)
        return PrintDriverFolder(argv[2]);
    JobEvent event;
    if (command == "notify" && argc >= 6 && ReadEvent(argv[4], &event) && ReadOptions(argc, argv, 6, &options))
        return Notify(argv[2], argv[3], event, static_cast<uint32_t>(strtoul(argv[5], nullptr, 10)), options.pages,
                      options.document, options.lmol);
    if (command == "post-job" && argc >= 5 && ReadOptions(argc, argv, 5, &options))
        return PostJob(argv[2], argv[3], static_cast<uint32_t>(strtoul(argv[4], nullptr, 10)), options.lmol,
                       options.waitMs);
    if (command == "job" && argc >= 6 && ReadOptions(argc, argv, 6, &options)) {
        uint32_t jobId = static_cast<uint32_t>(strtoul(argv[5], nullptr, 10));
        HANDLE process = nullptr;
        if (Start(argv[2], argv[3], argv[4], options.lmol ? "lmol" : "lmex", &process) != 0)
            return 1;
        UniqueHandle monitor(process);
        // The mailslot exists once the window does: the monitor creates it before its dialog.
        if (!FindMonitorWindow(Wide(argv[3]), Wide(argv[4]), 15000)) {
            DWORD exitCode = 0;
            GetExitCodeProcess(monitor.get(), &exitCode);
            fprintf(stderr, "kr905lmsim: the monitor's window did not appear (monitor exit code %lu)\n", exitCode);
            return 1;
        }
        if (Notify(argv[3], argv[4], JobStarted, jobId, options.pages, options.document, options.lmol) != 0)
            return 1;
        return PostJob(argv[3], argv[4], jobId, options.lmol, 1000);
    }
    return Usage();
}
