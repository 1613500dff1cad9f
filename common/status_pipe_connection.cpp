// Opening the status pipe and one exchange on it, for every client of the pipe.
#include "status_pipe_connection.h"

#include "status_pipe_request.h"
#include "unique_owners.h"

namespace {

// Runs one overlapped transfer to its end; the stop event or the deadline cancels
// it. True when it completed; *transferred the byte count.
bool Transfer(HANDLE pipe, bool write, void* buffer, DWORD size, ULONGLONG deadline, HANDLE stopEvent,
              DWORD* transferred, DWORD* error)
{
    *transferred = 0;
    UniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done) {
        *error = GetLastError();
        return false;
    }
    OVERLAPPED overlapped = {};
    overlapped.hEvent = done.get();
    BOOL started = write ? WriteFile(pipe, buffer, size, nullptr, &overlapped)
                         : ReadFile(pipe, buffer, size, nullptr, &overlapped);
    if (!started && GetLastError() != ERROR_IO_PENDING) {
        *error = GetLastError();
        return false;
    }
    HANDLE events[2] = {done.get(), stopEvent};
    ULONGLONG now = GetTickCount64();
    DWORD left = deadline > now ? static_cast<DWORD>(deadline - now) : 0;
    DWORD waited = WaitForMultipleObjects(stopEvent != nullptr ? 2 : 1, events, FALSE, left);
    if (waited != WAIT_OBJECT_0)
        CancelIo(pipe);
    // After a cancel this waits for the transfer to end, so the buffer is free again.
    if (GetOverlappedResult(pipe, &overlapped, transferred, TRUE)) {
        *error = ERROR_SUCCESS;
        return true;
    }
    *error = waited == WAIT_OBJECT_0 ? GetLastError() : waited == WAIT_OBJECT_0 + 1 ? ERROR_CANCELLED : ERROR_TIMEOUT;
    return false;
}

// True when this computer's pipe is served by the status service's own process.
bool ServedByStatusService(HANDLE pipe)
{
    ULONG server = 0;
    if (!GetNamedPipeServerProcessId(pipe, &server))
        return false;
    DWORD service = StatusServiceProcessId();
    return service != 0 && server == service;
}

}  // namespace

std::string NarrowAnsi(const wchar_t* text)
{
    if (text == nullptr)
        return std::string();
    int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return std::string();
    std::string narrow(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, &narrow[0], size, nullptr, nullptr);
    narrow.resize(static_cast<size_t>(size) - 1);
    return narrow;
}

std::string LocalComputerName()
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    return GetComputerNameW(name, &length) ? NarrowAnsi(name) : std::string();
}

std::string LocalUserName()
{
    DWORD length = 0;
    GetUserNameW(nullptr, &length);
    if (length == 0 || length > 32768)
        return std::string();
    std::wstring name(length, L'\0');
    if (!GetUserNameW(&name[0], &length))
        return std::string();
    return NarrowAnsi(name.c_str());
}

PipeOpenResult OpenStatusPipe(std::u16string_view server, DWORD busyWaitMs)
{
    std::u16string name = BuildPipeName(server);
    const wchar_t* path = reinterpret_cast<const wchar_t*>(name.c_str());
    ULONGLONG giveUp = GetTickCount64() + busyWaitMs;
    for (;;) {
        // Read and write data only: the service grants no more to everyone, and the
        // right to create pipe instances is not needed. Identification level only, so
        // that whoever serves this name cannot act as the user.
        UniqueHandle pipe(CreateFileW(
            path, GENERIC_READ | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
        if (pipe) {
            // Nothing is written before the serving process is known to be the service.
            if (IsLocalPipeName(name) && !ServedByStatusService(pipe.get()))
                return {INVALID_HANDLE_VALUE, PipeOpenRefusal::NotTheService, ERROR_ACCESS_DENIED};
            // One read takes one whole reply.
            DWORD mode = PIPE_READMODE_MESSAGE;
            if (!SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr))
                return {INVALID_HANDLE_VALUE, PipeOpenRefusal::CannotOpen, GetLastError()};
            return {pipe.release(), PipeOpenRefusal::None, ERROR_SUCCESS};
        }
        DWORD error = GetLastError();
        ULONGLONG now = GetTickCount64();
        if (error != ERROR_PIPE_BUSY || now >= giveUp)
            return {INVALID_HANDLE_VALUE, PipeOpenRefusal::CannotOpen, error};
        DWORD wait = giveUp - now < 100 ? static_cast<DWORD>(giveUp - now) : 100;
        WaitNamedPipeW(path, wait);
    }
}

bool ExchangeOnStatusPipe(HANDLE pipe, const void* request, DWORD size, void* reply, DWORD capacity, DWORD* replyBytes,
                          ULONGLONG deadline, HANDLE stopEvent, DWORD* error)
{
    *replyBytes = 0;
    DWORD written = 0;
    if (!Transfer(pipe, true, const_cast<void*>(request), size, deadline, stopEvent, &written, error))
        return false;
    if (written != size) {
        *error = ERROR_WRITE_FAULT;
        return false;
    }
    // A message longer than the buffer is not a reply of this protocol: ERROR_MORE_DATA.
    return Transfer(pipe, false, reply, capacity, deadline, stopEvent, replyBytes, error);
}
