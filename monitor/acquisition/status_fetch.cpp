// One status fetch of the poll worker: the printer's information from the spooler,
// then the status service or a direct read of the port on a short-lived thread.
#include "acquisition_rules.h"
#include "fault_guard.h"
#include "poll_worker.h"
#include "status_sources.h"
#include "unique_owners.h"
#include "window_delivery.h"

namespace {

// What the reader thread works on. It lives on the heap so that a reader left
// behind by a stopping worker still has it.
struct PortReadJob {
    PortHandle handle;
    BYTE buffer[StatusBufferSize];
    DWORD size;
    DWORD count;
    int result;
};

constexpr DWORD SlowReadNoticeMs = 2000;
constexpr DWORD ReaderGraceMs = 2000;

DWORD WINAPI PortReadThread(void* parameter)
{
    PortReadJob* job = static_cast<PortReadJob*>(parameter);
    int result = 0;
    DWORD count = 0;
    RunGuardedCall([&] { result = gMonitor.portEntries.WRQReadPort(job->handle, job->buffer, job->size, &count); });
    job->count = count;
    job->result = result;
    return 0;
}

// Waits for the reader or the stop request; true when the reader ended.
bool WaitForReader(HANDLE reader, DWORD timeoutMs)
{
    HANDLE events[2] = {reader, WorkerStopEvent()};
    return WaitForMultipleObjects(2, events, FALSE, timeoutMs) == WAIT_OBJECT_0;
}

void NotifyLinkState(unsigned linkState)
{
    DeliverToWindow(gMonitor.mainWindow, MsgLinkState, linkState, 0);
}

// The direct path: open the port, read it on a reader thread, close it.
int ReadPortDirectly(bool* lastReadFailed)
{
    unsigned failure = 0;
    PortHandle port = OpenMonitorPort(&failure);
    if (port == nullptr) {
        NotifyLinkState(failure);
        return 0;
    }
    gMonitor.directPort = port;
    auto closePort = [&]() -> bool {
        bool closed = CloseMonitorPort(&port);
        gMonitor.directPort = nullptr;
        return closed;
    };

    PortReadJob* job = static_cast<PortReadJob*>(LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, sizeof(PortReadJob)));
    if (job == nullptr) {
        closePort();
        NotifyLinkState(ReportLinkFailed);
        return 0;
    }
    job->handle = port;
    job->size = StatusBufferSize;
    UniqueHandle reader(CreateThread(nullptr, 0, PortReadThread, job, 0, nullptr));
    if (!reader) {
        LocalFree(job);
        closePort();
        NotifyLinkState(ReportLinkFailed);
        return 0;
    }

    bool ended = false;
    if (!*lastReadFailed) {
        ended = WaitForReader(reader.get(), SlowReadNoticeMs);
        if (!ended && WaitForSingleObject(WorkerStopEvent(), 0) != WAIT_OBJECT_0)
            DeliverToWindow(gMonitor.mainWindow, MsgSlowRead, 0, 0);
    }
    if (!ended)
        ended = WaitForReader(reader.get(), INFINITE);
    if (!ended)  // asked to stop: a read about to end still gets its port closed
        ended = WaitForSingleObject(reader.get(), ReaderGraceMs) == WAIT_OBJECT_0;
    if (!ended) {
        // Stopping while the port library still reads: the reader keeps its job and
        // the port; both go with the process.
        gMonitor.readerLeftBehind = 1;
        gMonitor.directPort = nullptr;
        return 0;
    }

    DirectReadOutcome outcome = DecideDirectRead(job->result, job->count, lastReadFailed);
    if (outcome.kind == DirectReadOutcome::LinkState)
        NotifyLinkState(outcome.linkState);
    else if (outcome.kind == DirectReadOutcome::StatusBytes)
        DeliverBytesToWindow(gMonitor.mainWindow, MsgStatusReply, job->buffer, outcome.count,
                             StatusBlockSize);
    LocalFree(job);
    bool closed = closePort();
    return outcome.exchanged && closed ? 1 : 0;
}

}  // namespace

bool PortLibraryInUse()
{
    return gMonitor.readerLeftBehind != 0 || PollWorkerStillRuns();
}

bool IsServiceRunning(const wchar_t* serviceName)
{
    UniqueService manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager)
        return false;
    UniqueService service(OpenServiceW(manager.get(), serviceName, SERVICE_QUERY_STATUS | READ_CONTROL));
    if (!service)
        return false;
    SERVICE_STATUS status = {};
    return QueryServiceStatus(service.get(), &status) && status.dwCurrentState == SERVICE_RUNNING;
}

int FetchStatus(bool* lastReadFailed)
{
    UniquePrinter printer;
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ACCESS_USE};
    if (!OpenPrinterW(gMonitor.printerName.data(), printer.put(), &defaults)) {
        NotifyLinkState(ReportLinkFailed);
        return 0;
    }
    DWORD needed = 0;
    GetPrinterW(printer.get(), 2, nullptr, 0, &needed);
    UniqueLocal information;
    if (needed != 0)
        information = AllocateZeroed(needed);
    if (!information || !GetPrinterW(printer.get(), 2, LocalAs<BYTE>(information), needed, &needed)) {
        NotifyLinkState(ReportLinkFailed);
        return 0;
    }
    const PRINTER_INFO_2W* info = LocalAs<PRINTER_INFO_2W>(information);
    if (info->pServerName != nullptr || IsServiceRunning(KR905_STATUS_SERVICE_NAME)) {
        QueryService(info);
        return 1;
    }
    information.reset();
    printer.reset();
    return ReadPortDirectly(lastReadFailed);
}
