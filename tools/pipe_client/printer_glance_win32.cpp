// kr905pipe --all: the spooler's printers, one status read each (service, port
// library or device access), worded by the analyzer, listed on stdout.
#include "printer_glance_win32.h"

#include <windows.h>
#include <winspool.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "driver_kit_binding.h"
#include "fault_guard.h"
#include "lan_port.h"
#include "library_loading.h"
#include "pipe_records.h"
#include "printer_glance.h"
#include "pipe_tool_exchange.h"
#include "status_pipe_connection.h"
#include "unique_owners.h"
#include "usb_port.h"

namespace {

const wchar_t kServiceName[] = L"KR905 Status Monitor Service";

// A direct read that has not ended by then counts as a printer that does not
// answer; the reader thread is left to finish on its own.
constexpr DWORD DirectReadLimitMs = 20000;

struct PortLibrary {
    UniqueModule module;
    PortLibraryEntryPoints entries{};
};

// What one printer's read gave: the outcome and, for status bytes, the bytes.
struct StatusRead {
    GlanceOutcome outcome = {false, false, 0};
    std::vector<uint8_t> bytes;
};

std::string Utf8(const wchar_t* text)
{
    return text ? Utf8FromUtf16(text, static_cast<size_t>(-1)) : std::string();
}

bool IsServiceRunning()
{
    UniqueService manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager)
        return false;
    UniqueService service(OpenServiceW(manager.get(), kServiceName, SERVICE_QUERY_STATUS | READ_CONTROL));
    SERVICE_STATUS status = {};
    return service && QueryServiceStatus(service.get(), &status) && status.dwCurrentState == SERVICE_RUNNING;
}

// The spooler's printers of this computer and its connections, level 2.
bool EnumerateSpoolerPrinters(UniqueLocal* block, DWORD* count)
{
    const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    // A printer added between the two calls needs more room: ask again.
    for (int attempt = 0; attempt < 3; attempt++) {
        DWORD needed = 0;
        *count = 0;
        if (EnumPrintersW(flags, nullptr, 2, nullptr, 0, &needed, count) && needed == 0)
            return true;  // no printers at all
        if (needed == 0)
            return false;
        *block = AllocateZeroed(needed);
        if (!*block)
            return false;
        if (EnumPrintersW(flags, nullptr, 2, LocalAs<BYTE>(*block), needed, &needed, count))
            return true;
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return false;
    }
    return false;
}

StatusRead ReadThroughService(const PRINTER_INFO_2W& info, const std::string& requester)
{
    StatusRead read;
    bool shared = info.pServerName != nullptr;
    std::string printer = NarrowAnsi(RequestPrinterName(info.pPrinterName, shared).c_str());
    PipeRequest request = {};
    request.command = QueryStatus;
    if (printer.empty() || !StoreRequestField(request.requester, sizeof(request.requester), requester.c_str()) ||
        !StoreRequestField(request.printerName, sizeof(request.printerName), printer.c_str()) ||
        !StoreRequestField(request.portName, sizeof(request.portName), NarrowAnsi(info.pPortName).c_str()))
        return read;
    UniqueHandle pipe(OpenToolPipe(shared ? NarrowAnsi(info.pServerName) : std::string(), false));
    PipeReply reply = {};
    // The service ends the connection without a reply for a port it never read; a
    // print server that does not answer in time counts as out of reach, and the
    // listing goes on with the next printer.
    bool answered = pipe && ExchangeRequest(pipe.get(), request, true, &reply, false);
    read.outcome = OutcomeOfReply(answered, reply.code);
    if (read.outcome.statusBytes)
        read.bytes.assign(reply.data, reply.data + PipeDataSize);
    return read;
}

// A direct read on a thread of its own, so that a printer that never answers
// cannot hold the listing. The job lives on the heap: when the wait gives up, it
// stays with the thread (with the port it reads), and the process ends later.
struct DirectReadJob {
    WRQReadPortFn portRead;  // the port library's read on `port`; null: the device access
    HANDLE port;
    PortKind kind;
    UsbPort* usb;
    LanPort* lan;
    uint8_t buffer[PipeDataSize];
    uint32_t count;
    int32_t result;
};

DWORD WINAPI DirectReadThread(void* parameter)
{
    auto* job = static_cast<DirectReadJob*>(parameter);
    bool returned = RunGuardedCall([job] {
        if (job->portRead) {
            DWORD bytes = 0;
            job->result = job->portRead(job->port, job->buffer, PipeDataSize, &bytes);
            job->count = bytes <= PipeDataSize ? bytes : static_cast<uint32_t>(PipeDataSize);
        } else if (job->kind == PortKindUsb) {
            job->result = ReadUsbPort(job->usb, job->buffer, PipeDataSize, &job->count);
        } else {
            job->result = ReadLanPort(job->lan, job->buffer, PipeDataSize, &job->count);
        }
    });
    if (!returned)
        job->result = 0;  // a fault in the library: no status
    return 0;
}

// True when the read ended in time (the job's result and bytes are then set).
bool RunDirectRead(DirectReadJob* job)
{
    UniqueHandle thread(CreateThread(nullptr, 0, DirectReadThread, job, 0, nullptr));
    if (!thread) {
        job->result = 0;
        return true;
    }
    return WaitForSingleObject(thread.get(), DirectReadLimitMs) == WAIT_OBJECT_0;
}

StatusRead TakeRead(GlanceOutcome outcome, const DirectReadJob& job)
{
    StatusRead read;
    read.outcome = outcome;
    if (outcome.statusBytes)
        read.bytes.assign(job.buffer, job.buffer + PipeDataSize);
    return read;
}

// *abandoned is set when a read did not end in time: its thread may still be
// inside the library, which must then stay loaded.
StatusRead ReadThroughPortLibrary(const PortLibrary& library, const std::string& printer, const std::string& port,
                                  bool* abandoned)
{
    StatusRead read;
    HANDLE handle = nullptr;
    int32_t opened = 0;
    if (!RunGuardedCall([&] { opened = library.entries.WRQOpenPort(printer.c_str(), port.c_str(), 2, 1, &handle); }))
        opened = 0;
    if (opened <= 0) {
        read.outcome = OutcomeOfPortLibrary(opened, 0, 0);
        return read;
    }
    auto* job = new DirectReadJob{library.entries.WRQReadPort, handle, PortKindUsb, nullptr, nullptr, {}, 0, 0};
    if (!RunDirectRead(job)) {
        *abandoned = true;
        read.outcome = OutcomeOfPortLibrary(opened, 0, 0);  // no answer in time
        return read;
    }
    read = TakeRead(OutcomeOfPortLibrary(opened, job->result, job->count), *job);
    delete job;
    RunGuardedCall([&] { library.entries.WRQClosePort(&handle); });
    return read;
}

// The service's own device access, for a computer without the port library.
StatusRead ReadThroughDeviceAccess(const std::string& printer, const std::string& port)
{
    StatusRead read;
    auto* job = new DirectReadJob{nullptr, nullptr, ResolvePortKind(port.c_str()), nullptr, nullptr, {}, 0, 0};
    bool opened = job->kind == PortKindUsb ? OpenUsbPort(printer.c_str(), port.c_str(), 1, 1, &job->usb) == 1
                                           : OpenLanPort(port.c_str(), job->kind, 1, &job->lan) != 0;
    if (!opened) {
        delete job;
        read.outcome = OutcomeOfDeviceRead(false, 0, 0);
        return read;
    }
    if (!RunDirectRead(job)) {
        read.outcome = OutcomeOfDeviceRead(true, 0, 0);  // no answer in time
        return read;
    }
    read = TakeRead(OutcomeOfDeviceRead(true, job->result, job->count), *job);
    if (job->usb)
        CloseUsbPort(&job->usb);
    if (job->lan)
        CloseLanPort(&job->lan);
    delete job;
    return read;
}

// The resource library from the printer's driver folder, as a data file: the
// analyzer is handed it as the monitor hands it over. Null when there is none.
UniqueModule LoadResourceLibrary(GetDriverFilePathFn getDriverFilePath, const wchar_t* printer)
{
    DWORD size = 0;
    if (!getDriverFilePath || !RunGuardedCall([&] { getDriverFilePath(printer, nullptr, 0, &size); }) || size == 0 ||
        size > 32768)
        return UniqueModule();
    std::vector<wchar_t> folder(size / sizeof(wchar_t) + 1, L'\0');
    BOOL filled = FALSE;
    if (!RunGuardedCall([&] { filled = getDriverFilePath(printer, folder.data(), size, &size); }) || !filled)
        return UniqueModule();
    folder.back() = L'\0';
    std::wstring path = std::wstring(folder.data()) + L"\\KR905RS.dll";
    return UniqueModule(LoadResourceOnlyLibrary(path.c_str()));
}

// The analyzer's wording of one read. Each printer gets a freshly loaded analyzer,
// as a monitor of its own would, so that nothing of one printer reaches the next.
bool Analyze(const wchar_t* printerName, const StatusRead& read, std::vector<GlanceEntry>* entries, std::string* error)
{
    UniqueModule analyzer(LoadDriverLibrary(L"KR905AN.dll"));
    if (!analyzer) {
        *error = "the analyzer KR905AN.dll cannot be loaded (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    AnalyzerEntryPoints analyzerEntries;
    if (!BindAnalyzerEntryPoints(analyzer.get(), &analyzerEntries)) {
        *error = "KR905AN.dll lacks one of its entry points";
        return false;
    }
    GetCommandDataFn getCommandData = analyzerEntries.GetCommandData;
    UniqueModule resources = LoadResourceLibrary(analyzerEntries.GetDriverFilePath, printerName);
    StatusSummary summary = {};
    bool analysed = RunGuardedCall([&] {
        if (read.outcome.statusBytes)
            getCommandData(resources.get(), CommandStatusReply, read.bytes.data(),
                           static_cast<DWORD>(read.bytes.size()), &summary);
        else
            getCommandData(resources.get(), CommandLinkState, &read.outcome.linkState, 1, &summary);
        *entries = EntriesOf(summary);  // the analyzer's entries live until its next call
    });
    if (!analysed)
        *error = "the analyzer KR905AN.dll faulted on the status of " + Utf8(printerName);
    return analysed;
}

void WriteOutput(const std::string& utf8, DWORD stdHandle)
{
    HANDLE output = GetStdHandle(stdHandle);
    DWORD mode = 0;
    if (output && output != INVALID_HANDLE_VALUE && GetConsoleMode(output, &mode)) {
        int count = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
        std::vector<wchar_t> wide(static_cast<size_t>(count) + 1);
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), count);
        DWORD written = 0;
        WriteConsoleW(output, wide.data(), static_cast<DWORD>(count), &written, nullptr);
        return;
    }
    FILE* stream = stdHandle == STD_ERROR_HANDLE ? stderr : stdout;
    fwrite(utf8.data(), 1, utf8.size(), stream);
    fflush(stream);
}

}  // namespace

int RunPrinterGlance(const GlanceOptions& options)
{
    UniqueLocal block;
    DWORD count = 0;
    if (!EnumerateSpoolerPrinters(&block, &count)) {
        fprintf(stderr, "kr905pipe: the spooler's printers cannot be listed (error %lu)\n", GetLastError());
        return GlanceExitNothingRead;
    }
    const auto* infos = LocalAs<PRINTER_INFO_2W>(block);

    bool serviceRunning = IsServiceRunning();
    PortLibrary portLibrary;
    if (!serviceRunning) {
        portLibrary.module.reset(LoadDriverLibrary(L"KR905PC.dll"));
        (void)BindPortLibraryEntryPoints(portLibrary.module.get(), &portLibrary.entries);
    }
    bool useLibrary = portLibrary.entries.WRQOpenPort != nullptr;

    bool abandoned = false;
    auto keepLibrary = ScopeExit([&] {
        if (abandoned)
            (void)portLibrary.module.release();  // a reader thread may still be inside it
    });
    std::vector<GlancePrinter> printers;
    std::vector<std::string> unresolved;
    for (DWORD i = 0; i < count; i++) {
        const PRINTER_INFO_2W& info = infos[i];
        if (!info.pPrinterName)
            continue;
        GlancePrinter printer;
        printer.name = Utf8(info.pPrinterName);
        printer.port = Utf8(info.pPortName);
        printer.server = Utf8(info.pServerName);
        StatusRead read;
        if (info.pServerName || serviceRunning) {
            printer.way = GlanceWay::Service;
            read = ReadThroughService(info, options.requester);
        } else if (useLibrary) {
            printer.way = GlanceWay::PortLibrary;
            read = ReadThroughPortLibrary(portLibrary, NarrowAnsi(info.pPrinterName), NarrowAnsi(info.pPortName),
                                          &abandoned);
        } else {
            printer.way = GlanceWay::DeviceAccess;
            read = ReadThroughDeviceAccess(NarrowAnsi(info.pPrinterName), NarrowAnsi(info.pPortName));
        }
        if (!read.outcome.resolved) {
            unresolved.push_back(printer.name);
            continue;
        }
        // Without a working analyzer no state can be worded: the listing fails.
        std::string error;
        if (!Analyze(info.pPrinterName, read, &printer.entries, &error)) {
            WriteOutput("kr905pipe: " + error + "\n", STD_ERROR_HANDLE);
            return GlanceExitNothingRead;
        }
        printer.statusRead = read.outcome.statusBytes;
        printers.push_back(std::move(printer));
    }

    if (options.json) {
        WriteOutput(FormatGlanceJson(printers, unresolved), STD_OUTPUT_HANDLE);
    } else {
        WriteOutput(FormatGlanceText(printers, options.allLines), STD_OUTPUT_HANDLE);
        std::string others;
        for (const std::string& name : unresolved)
            others += (others.empty() ? "" : ", ") + name;
        if (!others.empty())
            WriteOutput("kr905pipe: not of this family, or out of reach: " + others + "\n", STD_ERROR_HANDLE);
        if (printers.empty())
            fprintf(stderr, "kr905pipe: no printer of this family answered\n");
    }
    return GlanceExitCode(printers);
}
