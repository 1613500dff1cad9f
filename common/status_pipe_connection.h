// The client's end of one status pipe connection, shared by the monitor and
// kr905pipe: opening the pipe safely and one request with its reply, bounded in
// time. Windows only; what goes into a request and what a reply means is plain
// C++ in status_pipe_request.h.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// Text in the system code page, as the request's name fields (and the port
// library) take it; "" for no text.
std::string NarrowAnsi(const wchar_t* text);

// "COMPUTER\user" of this computer and the user running the program, in the ANSI
// code page, as the two parts the request's requester field is built from.
std::string LocalComputerName();
std::string LocalUserName();

// Why an open failed, beside the system's error code.
enum class PipeOpenRefusal {
    None,           // opened
    CannotOpen,     // the name could not be opened (no service, not reachable, busy)
    NotTheService,  // this computer's pipe is served by a process other than the status service
};

struct PipeOpenResult {
    HANDLE pipe;  // INVALID_HANDLE_VALUE unless refusal is None
    PipeOpenRefusal refusal;
    DWORD error;  // the system's error code of a failed open
};

// Opens the status pipe of this computer (empty server) or of the computer named
// (with or without its leading backslashes) for overlapped message-mode transfers.
// The client lets the serving end identify it but never act as it. On this
// computer the serving process must be the status service's, so that a program
// that took the name while the service was down learns nothing. busyWaitMs: how
// long to wait while all instances are busy (0: not at all).
PipeOpenResult OpenStatusPipe(std::u16string_view server, DWORD busyWaitMs);

// The process id of the running status service; 0 when it does not run or cannot
// be asked.
DWORD StatusServiceProcessId();

// One exchange on a pipe opened by OpenStatusPipe: the request (size bytes) as one
// message, then one reply message into reply (capacity bytes). It ends at
// `deadline` (GetTickCount64) or when stopEvent (may be null) is signalled: the
// transfer is then cancelled. True when a whole reply message was read, with
// *replyBytes its size; a reply longer than capacity fails (ERROR_MORE_DATA).
// *error: the system's error code of a failure (ERROR_TIMEOUT when the time ran
// out, ERROR_CANCELLED on a stop).
bool ExchangeOnStatusPipe(HANDLE pipe, const void* request, DWORD size, void* reply, DWORD capacity, DWORD* replyBytes,
                          ULONGLONG deadline, HANDLE stopEvent, DWORD* error);
