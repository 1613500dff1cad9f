// KR905MON's start-up and acquisition parts called directly under Wine, built from
// the program's own sources: the catalogue lookup against the stub catalogue, the
// pipe client against a status pipe served by this test, and the mailslot listener
// handing several messages to a window on another thread.
#include <string>
#include <vector>

#include "acquisition_rules.h"
#include "bench_client.h"
#include "catalog_text.h"
#include "direct_commands.h"
#include "monitor_fixture.h"
#include "driver_libraries.h"
#include "monitor_context.h"
#include "pipe_records.h"
#include "status_pipe_connection.h"
#include "status_pipe_request.h"
#include "poll_worker.h"
#include "status_sources.h"
#include "test_support.h"
#include "unique_owners.h"
#include "win32_test.h"
#include "window_delivery.h"

// The status service's process as the pipe client asks for it. This test serves
// the pipe itself, so it stands for the service unless a test sets the id of
// another process (0: the service does not run).
bool gTestServesAsService = true;
DWORD gOtherServiceProcess = 0;

DWORD StatusServiceProcessId()
{
    return gTestServesAsService ? GetCurrentProcessId() : gOtherServiceProcess;
}

namespace {

// ---- a window that records what it is sent -------------------------------------

struct Received {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::vector<BYTE> bytes;  // the block's bytes as they were while handled
    bool taken;               // a block message whose block the window could take
};
std::vector<Received> gReceived;

// The recorded messages as steps of a sequence.
std::vector<SequenceStep> Steps(const std::vector<Received>& received)
{
    std::vector<SequenceStep> steps;
    for (const Received& r : received)
        steps.push_back({r.message, 0, r.wParam, r.lParam});
    return steps;
}
size_t gBlockBytes = 0;  // how many bytes of a block to copy while handling

// Run once while the window handles the next status reply (then cleared), and how
// deep handlers were nested.
void (*gWhileHandlingReply)() = nullptr;
int gHandlingDepth = 0, gDeepestHandling = 0;

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message >= WM_APP && message <= MsgLateStartFailure) {
        ++gHandlingDepth;
        gDeepestHandling = gHandlingDepth > gDeepestHandling ? gHandlingDepth : gDeepestHandling;
        Received r = {message, wParam, lParam, {}, false};
        if (message == MsgJobNotification || message == MsgStatusReply) {
            size_t count = 0;
            UniqueLocal block = TakeDelivery(message, wParam, &count);
            r.taken = static_cast<bool>(block);
            if (block)
                r.bytes.assign(LocalAs<BYTE>(block), LocalAs<BYTE>(block) + gBlockBytes);
        }
        gReceived.push_back(r);
        if (message == MsgStatusReply && gWhileHandlingReply != nullptr) {
            void (*hook)() = gWhileHandlingReply;
            gWhileHandlingReply = nullptr;
            hook();
        }
        --gHandlingDepth;
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND MakeRecordingWindow()
{
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = RecordingProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"KR905MonitorPartsTest";
    RegisterClassW(&windowClass);
    return CreateWindowW(L"KR905MonitorPartsTest", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

void PumpMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
}

// ---- catalogue -----------------------------------------------------------------

void test_catalogue_text()
{
    // A limit of 128 bytes and a text of 70 characters: 64 characters, terminated.
    wchar_t text[200];
    wmemset(text, L'#', 200);
    ok(GetCatalogText(9001, text, 128), "text 9001 read\n");
    ok(wcslen(text) == 64, "cut at 64 characters: %u\n", static_cast<unsigned>(wcslen(text)));
    ok(text[65] == L'#', "nothing written past limit + 2 bytes\n");

    // A limit of 64 bytes and a text of 10 characters: whole, the rest zero.
    wmemset(text, L'#', 200);
    ok(GetCatalogText(9002, text, 64), "text 9002 read\n");
    ok(wcscmp(text, L"ten chars!") == 0, "whole text: %ls\n", text);
    bool zero = true;
    for (int i = 10; i < 33; ++i)
        zero = zero && text[i] == 0;
    ok(zero, "the rest of limit + 2 bytes is zero\n");
    ok(text[33] == L'#', "nothing past limit + 2 bytes\n");

    // The catalogue absent: false, the destination as it was.
    std::string library = ProgramFolder() + "KR905DI.dll", away = ProgramFolder() + "KR905DI.away";
    ok(MoveFileExA(library.c_str(), away.c_str(), MOVEFILE_REPLACE_EXISTING), "catalogue moved away\n");
    wcscpy(text, L"before");
    ok(!GetCatalogText(9002, text, 64), "no catalogue: false\n");
    ok(wcscmp(text, L"before") == 0, "destination kept: %ls\n", text);
    ok(MoveFileExA(away.c_str(), library.c_str(), MOVEFILE_REPLACE_EXISTING), "catalogue back\n");
}

// ---- pipe client against a status pipe of this test ----------------------------

const wchar_t kPipeName[] = L"\\\\.\\pipe\\KR905\\StatusMonitor";

// One step of the served side: what it answers to the next request.
struct ServerStep {
    bool newConnection;     // accept a new client first
    std::vector<BYTE> reply;  // written as one message; empty: close the connection instead
};
struct Served {
    std::vector<std::vector<BYTE>> requests;  // each request as read
    std::vector<int> impersonation;           // level seen on each new connection; -1 unknown
};

struct ServerJob {
    std::vector<ServerStep> steps;
    Served served;
    HANDLE ready;
};

std::vector<BYTE> Reply(int32_t code, size_t size, const char* head)
{
    std::vector<BYTE> reply(size, 0);
    memcpy(reply.data(), &code, 4);
    memcpy(reply.data() + 4, head, strlen(head));
    return reply;
}

DWORD WINAPI ServePipe(void* parameter)
{
    ServerJob* job = static_cast<ServerJob*>(parameter);
    HANDLE pipe = INVALID_HANDLE_VALUE;
    for (const ServerStep& step : job->steps) {
        if (step.newConnection) {
            if (pipe != INVALID_HANDLE_VALUE) {
                DisconnectNamedPipe(pipe);
                CloseHandle(pipe);
            }
            pipe = CreateNamedPipeW(kPipeName, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                    1, 8192, 4096, 0, nullptr);
            SetEvent(job->ready);
            if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED)
                break;
        }
        std::vector<BYTE> request(4096);
        DWORD read = 0;
        if (!ReadFile(pipe, request.data(), 4096, &read, nullptr))
            break;
        request.resize(read);
        job->served.requests.push_back(request);
        if (step.newConnection) {
            int level = -1;
            if (ImpersonateNamedPipeClient(pipe)) {
                HANDLE token = nullptr;
                if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
                    SECURITY_IMPERSONATION_LEVEL seen;
                    DWORD size = 0;
                    if (GetTokenInformation(token, TokenImpersonationLevel, &seen, sizeof seen, &size))
                        level = seen;
                    CloseHandle(token);
                }
                RevertToSelf();
            }
            job->served.impersonation.push_back(level);
        }
        if (step.reply.empty()) {
            DisconnectNamedPipe(pipe);
            CloseHandle(pipe);
            pipe = INVALID_HANDLE_VALUE;
            continue;
        }
        DWORD written = 0;
        WriteFile(pipe, step.reply.data(), static_cast<DWORD>(step.reply.size()), &written, nullptr);
    }
    if (pipe != INVALID_HANDLE_VALUE) {
        FlushFileBuffers(pipe);
        DisconnectNamedPipe(pipe);
        CloseHandle(pipe);
    }
    return 0;
}

// Serves the steps on a thread of its own; the thread, once the pipe listens.
HANDLE StartServing(ServerJob* job, std::vector<ServerStep> steps)
{
    job->ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    job->steps = std::move(steps);
    HANDLE server = CreateThread(nullptr, 0, ServePipe, job, 0, nullptr);
    WaitForSingleObject(job->ready, 5000);
    return server;
}

std::string Identity()
{
    char computer[MAX_COMPUTERNAME_LENGTH + 1] = {}, user[256] = {};
    DWORD computerSize = sizeof computer, userSize = sizeof user;
    GetComputerNameA(computer, &computerSize);
    GetUserNameA(user, &userSize);
    return std::string(computer) + "\\" + user;
}

std::string Head(const std::vector<BYTE>& bytes)
{
    char text[5] = {};
    for (size_t i = 0; i < 4 && i < bytes.size(); ++i)
        text[i] = bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
    return text;
}

// What the window hears of an exchange that failed.
const SequenceStep kFailedLink[] = {{MsgLinkState, SequenceWParam, ReportLinkFailed, 0}};

// The first bytes of every recorded `message`, separated by spaces.
std::string Heads(const std::vector<Received>& received, UINT message)
{
    std::string heads;
    for (const Received& r : received)
        if (r.message == message)
            heads += (heads.empty() ? "" : " ") + Head(r.bytes);
    return heads;
}

// The pipe client's printer and port with no pipe open yet; replies go to
// `window` (a recording window, or none).
void UsePipeClientPrinter(HWND window)
{
    gMonitor.printerNameA = "Label 1";
    gMonitor.portNameA = "USB001";
    gMonitor.servicePipe.reset();
    gMonitor.mainWindow = window;
    gReceived.clear();
    gBlockBytes = 4;
}

void test_pipe_client()
{
    HWND window = MakeRecordingWindow();
    UsePipeClientPrinter(window);

    ServerJob job;
    HANDLE server = StartServing(&job, {
        {true, Reply(ReplyData, PipeReplySize, "DAT1")},      // full request
        {false, Reply(ReplyBusy, PipeReplySize, "")},         // cancel and 13 due
        {false, Reply(ReplyNoData, PipeReplySize, "")},       // 12 with parameter 4
        {false, Reply(ReplyFailed, PipeReplySize, "")},       // cancel alone
        {false, Reply(ReplyData, 5000, "BIG!")},              // not a reply: pipe closed
        {true, Reply(ReplyRefused, PipeReplySize, "DAT2")},   // a new full request
        {false, {}},                                          // the service ends the connection
        {true, Reply(ReplyData, 10, "SMAL")},                 // and a short reply afterwards
    });

    PRINTER_INFO_2W printer = {};
    auto cycle = [&](LONG cancel, LONG pending, LONG parameter) {
        gMonitor.cancelState = cancel;
        gMonitor.pendingCommand = pending;
        gMonitor.commandParameter = parameter;
        if (!gMonitor.servicePipe)
            WaitForSingleObject(job.ready, 2000);
        return QueryService(&printer);
    };
    ok(cycle(Idle, 0, 0) == 1, "first exchange\n");
    ok(cycle(CancelRequested, 13, 0) == 1, "second exchange\n");
    ok(gMonitor.cancelState == CancelSent, "the cancel counts as sent: %ld\n", static_cast<long>(gMonitor.cancelState));
    ok(cycle(Idle, 12, 4) == 1, "third exchange\n");
    ok(gMonitor.commandParameter == 0 && gMonitor.pendingCommand == 0, "command and parameter taken\n");
    ok(cycle(CancelRequested, 0, 0) == 1, "fourth exchange\n");
    ok(cycle(Idle, 0, 0) == 0, "oversized reply fails\n");
    ok(!gMonitor.servicePipe, "pipe closed after the oversized reply\n");
    ok(cycle(Idle, 0, 0) == 1, "new connection\n");
    ok(cycle(Idle, 0, 0) == 0, "closed by the service\n");
    ok(!gMonitor.servicePipe, "pipe closed after the service ended it\n");
    ok(cycle(Idle, 0, 0) == 1, "reconnected\n");
    WaitForSingleObject(server, 10000);
    CloseHandle(server);
    CloseHandle(job.ready);
    gMonitor.servicePipe.reset();

    // What the service read.
    const std::vector<std::vector<BYTE>>& requests = job.served.requests;
    ok(requests.size() == 8, "%u requests served\n", static_cast<unsigned>(requests.size()));
    const size_t sizes[] = {1016, 4, 4, 4, 4, 1016, 4, 1016};
    const BYTE heads[][4] = {{0, 0, 0, 0}, {13, 0, 0, 0}, {12, 0, 4, 0}, {3, 0, 0, 0},
                             {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    for (size_t i = 0; i < requests.size() && i < 8; ++i) {
        ok(requests[i].size() == sizes[i], "request %u: %u bytes\n", static_cast<unsigned>(i),
           static_cast<unsigned>(requests[i].size()));
        ok(requests[i].size() >= 4 && memcmp(requests[i].data(), heads[i], 4) == 0,
           "request %u: %02x %02x %02x %02x\n", static_cast<unsigned>(i), requests[i][0], requests[i][1],
           requests[i][2], requests[i][3]);
    }
    if (!requests.empty() && requests[0].size() == PipeRequestSize) {
        const PipeRequest* full = reinterpret_cast<const PipeRequest*>(requests[0].data());
        ok(Identity() == full->requester, "requester %s\n", full->requester);
        ok(strcmp(full->printerName, "Label 1") == 0, "printer %s\n", full->printerName);
        ok(strcmp(full->portName, "USB001") == 0, "port %s\n", full->portName);
    }
    // Wine 8 ignores the quality of service a client asks for and grants impersonation.
    for (int level : job.served.impersonation) {
        if (level < 0)
            trace("impersonation level not readable here\n");
        else
            todo_wine ok(level == SecurityIdentification, "the service can only identify the user: level %d\n", level);
    }

    // What the window heard, in order (posted to this thread's window meanwhile).
    PumpMessages();
    // Link states by their value, status replies by their count and first bytes.
    const SequenceStep expected[] = {
        {MsgStatusReply, SequenceLParam, 0, 4096}, {MsgLinkState, SequenceWParam, 2, 0},
        {MsgLinkState, SequenceWParam, 1, 0},      {MsgLinkState, SequenceWParam, 0, 0},
        {MsgLinkState, SequenceWParam, 0, 0},      {MsgStatusReply, SequenceLParam, 0, 4096},
        {MsgLinkState, SequenceWParam, 0, 0},      {MsgStatusReply, SequenceLParam, 0, 6},
    };
    ok_sequence(Steps(gReceived), expected, "messages to the window");
    ok(Heads(gReceived, MsgStatusReply) == "DAT1 DAT2 SMAL", "status heads: %s\n",
       Heads(gReceived, MsgStatusReply).c_str());
    DestroyWindow(window);
}

// This computer's pipe served by a program other than the status service (one that
// took the name while the service was down): the client closes the pipe before it
// writes anything, so the program learns neither the user nor the printer and gets
// no chance to act as the user; the window hears of a failed link.
void test_pipe_served_by_another_process()
{
    HWND window = MakeRecordingWindow();
    const struct {
        const char* what;
        DWORD serviceProcess;
    } cases[] = {
        {"the service does not run", 0},
        {"the service runs in another process", GetCurrentProcessId() ^ 0x40},
    };
    for (const auto& c : cases) {
        UsePipeClientPrinter(window);
        ServerJob job;
        HANDLE server = StartServing(&job, {{true, Reply(ReplyData, PipeReplySize, "TAKE")}});

        gTestServesAsService = false;
        gOtherServiceProcess = c.serviceProcess;
        PRINTER_INFO_2W printer = {};
        int result = QueryService(&printer);
        gTestServesAsService = true;
        ok(result == 0 && !gMonitor.servicePipe, "%s: the exchange is refused (%d)\n", c.what, result);
        ok(WaitForSingleObject(server, 5000) == WAIT_OBJECT_0, "%s: the served end sees the client go\n", c.what);
        ok(job.served.requests.empty() || job.served.requests[0].empty(), "%s: %u bytes reached the served end\n",
           c.what, job.served.requests.empty() ? 0u : static_cast<unsigned>(job.served.requests[0].size()));
        PumpMessages();
        ok_sequence(Steps(gReceived), kFailedLink, c.what);
        gMonitor.servicePipe.reset();
        CloseHandle(server);
        CloseHandle(job.ready);
    }
    DestroyWindow(window);
}

// A service that reads the request and never answers: the worker's stop cancels
// the pending read, and the pipe is closed.
struct SilentJob {
    HANDLE ready;
    HANDLE release;
};

DWORD WINAPI ServeSilently(void* parameter)
{
    SilentJob* job = static_cast<SilentJob*>(parameter);
    HANDLE pipe = CreateNamedPipeW(kPipeName, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                   1, 8192, 4096, 0, nullptr);
    SetEvent(job->ready);
    if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
        BYTE request[4096];
        DWORD read = 0;
        ReadFile(pipe, request, sizeof request, &read, nullptr);
        WaitForSingleObject(job->release, 60000);
    }
    DisconnectNamedPipe(pipe);
    CloseHandle(pipe);
    return 0;
}

// Serves silently on a thread of its own, listening once this returns; the thread.
HANDLE StartSilentServer(SilentJob* job)
{
    job->ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    job->release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE server = CreateThread(nullptr, 0, ServeSilently, job, 0, nullptr);
    WaitForSingleObject(job->ready, 5000);
    return server;
}

void StopSilentServer(SilentJob* job, HANDLE server)
{
    SetEvent(job->release);
    WaitForSingleObject(server, 5000);
    CloseHandle(server);
    CloseHandle(job->ready);
    CloseHandle(job->release);
}

struct QueryJob {
    int result;
};

DWORD WINAPI QueryOnce(void* parameter)
{
    PRINTER_INFO_2W printer = {};
    static_cast<QueryJob*>(parameter)->result = QueryService(&printer);
    return 0;
}

void test_pipe_read_cancelled_by_stop()
{
    UsePipeClientPrinter(nullptr);
    SilentJob silent;
    HANDLE server = StartSilentServer(&silent);

    ResetEvent(WorkerStopEvent());
    QueryJob query = {-1};
    HANDLE client = CreateThread(nullptr, 0, QueryOnce, &query, 0, nullptr);
    ok(WaitForSingleObject(client, 1500) == WAIT_TIMEOUT, "the read waits for the silent service\n");
    DWORD start = GetTickCount();
    SetEvent(WorkerStopEvent());
    ok(WaitForSingleObject(client, 5000) == WAIT_OBJECT_0, "the stop ends the read\n");
    ok(GetTickCount() - start < 2000, "within %lu ms\n", GetTickCount() - start);
    ok(query.result == 0 && !gMonitor.servicePipe, "no reply, pipe closed\n");
    ResetEvent(WorkerStopEvent());
    StopSilentServer(&silent, server);
    CloseHandle(client);
}

// A service that takes the request and never answers: when the exchange's time
// limit has passed the read is cancelled, the window hears of a failed link, and
// the next cycle's exchange goes on with a new connection.
void test_pipe_exchange_time_limit()
{
    HWND window = MakeRecordingWindow();
    UsePipeClientPrinter(window);
    SilentJob silent;
    HANDLE server = StartSilentServer(&silent);

    ResetEvent(WorkerStopEvent());
    QueryJob query = {-1};
    DWORD start = GetTickCount();
    HANDLE client = CreateThread(nullptr, 0, QueryOnce, &query, 0, nullptr);
    // A wide margin for a loaded machine: without a limit the exchange never ends.
    DWORD waited = WaitForSingleObject(client, ExchangeTimeLimitMs + 10000);
    DWORD elapsed = GetTickCount() - start;
    ok(waited == WAIT_OBJECT_0, "the exchange with a silent service ends by itself\n");
    ok(elapsed + 500 >= ExchangeTimeLimitMs, "not before the time limit: %lu ms\n", elapsed);
    if (waited != WAIT_OBJECT_0) {
        SetEvent(WorkerStopEvent());
        WaitForSingleObject(client, 5000);
        ResetEvent(WorkerStopEvent());
    }
    ok(query.result == 0 && !gMonitor.servicePipe, "no reply, pipe closed\n");
    PumpMessages();
    ok_sequence(Steps(gReceived), kFailedLink, "the silent service");
    StopSilentServer(&silent, server);
    CloseHandle(client);

    // The next cycle: the service answers again.
    ServerJob job;
    HANDLE answering = StartServing(&job, {{true, Reply(ReplyData, PipeReplySize, "NEXT")}});
    PRINTER_INFO_2W printer = {};
    ok(QueryService(&printer) == 1, "the next exchange is answered\n");
    PumpMessages();
    const SequenceStep failedThenAnswered[] = {kFailedLink[0], {MsgStatusReply, SequenceLParam, 0, 4096}};
    ok_sequence(Steps(gReceived), failedThenAnswered, "the silent service, then the next cycle");
    ok(Heads(gReceived, MsgStatusReply) == "NEXT", "the next status reaches the window\n");
    gMonitor.servicePipe.reset();
    WaitForSingleObject(answering, 5000);
    CloseHandle(answering);
    CloseHandle(job.ready);
    DestroyWindow(window);
}

// ---- mailslot listener ---------------------------------------------------------

struct DrainJob {
    HANDLE mailslot;
    HWND window;
    int results[2];
};

DWORD WINAPI DrainTwice(void* parameter)
{
    DrainJob* job = static_cast<DrainJob*>(parameter);
    job->results[0] = DrainMailslot(job->mailslot, job->window);
    job->results[1] = DrainMailslot(job->mailslot, job->window);
    return 0;
}

bool Write(HANDLE slot, const char* head, DWORD size)
{
    std::vector<BYTE> message(size, 0);
    memcpy(message.data(), head, strlen(head) < size ? strlen(head) : size);
    if (size >= 16)
        memcpy(message.data() + 12, &size, 4);
    DWORD written = 0;
    return WriteFile(slot, message.data(), size, &written, nullptr) && written == size;
}

void test_mailslot_listener()
{
    HANDLE mailslot = CreateMailslotW(L"\\\\.\\mailslot\\KR905PartsTest\\lmtosm\\USB001", 0, MAILSLOT_WAIT_FOREVER, nullptr);
    HANDLE writer = CreateFileW(L"\\\\.\\mailslot\\KR905PartsTest\\lmtosm\\USB001", GENERIC_WRITE, FILE_SHARE_READ,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    ok(mailslot != INVALID_HANDLE_VALUE && writer != INVALID_HANDLE_VALUE, "mailslot made\n");
    ok(Write(writer, "N1", 20) && Write(writer, "N2", 1024) && Write(writer, "XX", 5000) && Write(writer, "", 0) &&
           Write(writer, "N3", 16),
       "five messages written\n");
    CloseHandle(writer);

    HWND window = MakeRecordingWindow();
    gReceived.clear();
    gBlockBytes = NotificationBlockSize;
    // The listener runs on a thread of its own, and the window handles its messages
    // only after the listener has read all of them.
    DrainJob job = {mailslot, window, {-1, -1}};
    HANDLE thread = CreateThread(nullptr, 0, DrainTwice, &job, 0, nullptr);
    ok(WaitForSingleObject(thread, 10000) == WAIT_OBJECT_0, "listener done\n");
    CloseHandle(thread);
    ok(job.results[0] == 1, "first drain reports messages: %d\n", job.results[0]);
    ok(job.results[1] == 0, "second drain finds none: %d\n", job.results[1]);
    PumpMessages();

    // The empty message reaches the window as an empty notification on Windows; Wine
    // reports it as a failed read, and it is dropped.
    bool emptyCame = gReceived.size() == 4 && gReceived[2].lParam == 0;
    todo_wine ok(emptyCame, "the empty message reached the window\n");
    if (emptyCame)
        gReceived.erase(gReceived.begin() + 2);
    const char* heads[] = {"N1", "N2", "N3"};
    const LPARAM counts[] = {20, 1024, 16};
    ok(gReceived.size() == 3, "%u notifications, the 5000-byte one dropped\n", static_cast<unsigned>(gReceived.size()));
    for (size_t i = 0; i < gReceived.size() && i < 3; ++i) {
        const Received& r = gReceived[i];
        ok(r.message == MsgJobNotification && r.lParam == counts[i], "notification %u: %ld bytes\n",
           static_cast<unsigned>(i), static_cast<long>(r.lParam));
        ok(memcmp(r.bytes.data(), heads[i], 2) == 0, "notification %u holds its own bytes\n", static_cast<unsigned>(i));
        bool zero = true;
        for (size_t b = static_cast<size_t>(r.lParam); b < NotificationBlockSize; ++b)
            zero = zero && r.bytes[b] == 0;
        ok(zero, "notification %u: zero past its bytes\n", static_cast<unsigned>(i));
        if (i > 0)
            ok(r.wParam != gReceived[i - 1].wParam, "notification %u has a block of its own\n", static_cast<unsigned>(i));
    }
    DestroyWindow(window);
    CloseHandle(mailslot);
}

// A flood of notifications while the window has fallen behind: each poll cycle
// (drain, then the status, then the window handles what it got) still brings its
// status to the window, and every notification arrives, in the order written,
// over the following cycles. The writer blocks while the mailslot is full (Wine
// keeps only a few messages), so it writes on a thread of its own.
constexpr int FloodSize = 300;
constexpr size_t BehindBlocks = 56;  // blocks the window has not handled at the first cycle

struct FloodJob {
    HANDLE mailslot;
    HWND window;
    HANDLE writer;              // the writing thread
    HANDLE firstCycleDone;      // the window starts handling messages only then
    size_t waitingBefore;       // blocks of earlier tests that never come back
    std::vector<bool> statusTaken;  // per cycle: the status went to the window
};

DWORD WINAPI WriteFlood(void* parameter)
{
    HANDLE slot = CreateFileW(L"\\\\.\\mailslot\\KR905PartsTest\\lmtosm\\USB002", GENERIC_WRITE, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    int written = 0;
    for (; slot != INVALID_HANDLE_VALUE && written < FloodSize; ++written) {
        char head[8];
        snprintf(head, sizeof head, "%04d", written);
        if (!Write(slot, head, 20))
            break;
    }
    if (slot != INVALID_HANDLE_VALUE)
        CloseHandle(slot);
    *static_cast<int*>(parameter) = written;
    return 0;
}

DWORD WINAPI RunFloodCycles(void* parameter)
{
    FloodJob* job = static_cast<FloodJob*>(parameter);
    const BYTE earlier[4] = {'O', 'L', 'D', '!'}, status[4] = {'S', 'T', 'A', 'T'};
    for (size_t i = job->waitingBefore; i < BehindBlocks; ++i)
        DeliverBytesToWindow(job->window, MsgStatusReply, earlier, sizeof earlier, StatusBlockSize);
    // Let the flood fill the mailslot.
    Sleep(200);
    for (int cycle = 0; cycle < 100; ++cycle) {
        bool writing = WaitForSingleObject(job->writer, 0) == WAIT_TIMEOUT;
        DrainMailslot(job->mailslot, job->window);
        job->statusTaken.push_back(DeliverBytesToWindow(job->window, MsgStatusReply, status, sizeof status,
                                                        StatusBlockSize));
        SetEvent(job->firstCycleDone);
        for (int i = 0; i < 200 && WaitingDeliveries() != job->waitingBefore; ++i)
            Sleep(10);
        DWORD nextSize = 0, count = 0;
        if (!writing && GetMailslotInfo(job->mailslot, nullptr, &nextSize, &count, nullptr) &&
            nextSize == MAILSLOT_NO_MESSAGE)
            break;
    }
    return 0;
}

void test_mailslot_flood()
{
    HANDLE mailslot = CreateMailslotW(L"\\\\.\\mailslot\\KR905PartsTest\\lmtosm\\USB002", 0, MAILSLOT_WAIT_FOREVER, nullptr);
    ok(mailslot != INVALID_HANDLE_VALUE, "mailslot made\n");
    HWND window = MakeRecordingWindow();
    gReceived.clear();
    gBlockBytes = 4;
    int written = 0;
    HANDLE writer = CreateThread(nullptr, 0, WriteFlood, &written, 0, nullptr);
    FloodJob job = {mailslot, window, writer, CreateEventW(nullptr, TRUE, FALSE, nullptr), WaitingDeliveries(), {}};
    HANDLE thread = CreateThread(nullptr, 0, RunFloodCycles, &job, 0, nullptr);
    // The window is busy until the first cycle is over.
    WaitForSingleObject(job.firstCycleDone, 10000);
    while (MsgWaitForMultipleObjects(1, &thread, FALSE, 30000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1)
        PumpMessages();
    PumpMessages();
    WaitForSingleObject(writer, 5000);
    CloseHandle(writer);
    CloseHandle(thread);
    CloseHandle(job.firstCycleDone);
    ok(written == FloodSize, "%d notifications written\n", written);

    size_t refused = 0;
    for (bool taken : job.statusTaken)
        refused += taken ? 0 : 1;
    ok(!job.statusTaken.empty() && job.statusTaken[0], "the first cycle's status goes to the window\n");
    ok(refused == 0, "status refused in %u of %u cycles\n", static_cast<unsigned>(refused),
       static_cast<unsigned>(job.statusTaken.size()));

    // The window's view: the earlier blocks, then notifications in order with the
    // cycles' status between them.
    int next = 0;
    size_t statuses = 0, inCycle = 0, mostInCycle = 0;
    bool inOrder = true;
    for (const Received& r : gReceived) {
        if (r.message == MsgStatusReply) {
            statuses += Head(r.bytes) == "STAT" ? 1 : 0;
            inCycle = 0;
            continue;
        }
        char expected[8];
        snprintf(expected, sizeof expected, "%04d", next);
        inOrder = inOrder && r.message == MsgJobNotification && memcmp(r.bytes.data(), expected, 4) == 0;
        ++next;
        mostInCycle = inCycle + 1 > mostInCycle ? inCycle + 1 : mostInCycle;
        ++inCycle;
    }
    ok(statuses == job.statusTaken.size() - refused, "%u status blocks reached the window\n",
       static_cast<unsigned>(statuses));
    ok(next == FloodSize && inOrder, "%d of %d notifications, in order: %d\n", next, FloodSize, inOrder);
    ok(mostInCycle <= NotificationsPerCycle, "at most %u notifications in one cycle\n",
       static_cast<unsigned>(mostInCycle));
    DestroyWindow(window);
    CloseHandle(mailslot);
}

// ---- direct printer commands ---------------------------------------------------

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "|";
    return text;
}

// Whether the spooler still holds job `id` of the printer, not being deleted.
bool JobQueued(HANDLE printer, DWORD id)
{
    DWORD needed = 0;
    GetJobW(printer, id, 1, nullptr, 0, &needed);
    if (needed == 0)
        return false;
    std::vector<BYTE> job(needed);
    if (!GetJobW(printer, id, 1, job.data(), needed, &needed))
        return false;
    DWORD status = reinterpret_cast<JOB_INFO_1W*>(job.data())->Status;
    return (status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED)) == 0;
}

void test_direct_commands()
{
    std::string error;
    if (!BenchSpoolerAdd("MonParts P", "USB001", "KR905 LP Driver", 0, &error)) {
        ok(false, "spooler printer: %s\n", error.c_str());
        return;
    }
    ok(BindPortLibrary(), "port library bound\n");
    static wchar_t printerName[] = L"MonParts P";
    gMonitor.printerName = printerName;
    gMonitor.printerNameA = "MonParts P";
    gMonitor.portNameA = "USB001";
    HWND window = MakeRecordingWindow();
    gMonitor.mainWindow = window;
    std::string log = ProgramFolder() + "direct-commands.log";
    SetEnvironmentVariableA("KR905_STUB_LOG", log.c_str());

    auto run = [&](const char* what, int result, int expected, const char* expectedLog) {
        std::string seen = Joined(ReadLogLines(log));
        ok(result == expected, "%s: result %d, expected %d\n", what, result, expected);
        ok(seen == expectedLog, "%s: port library saw %s\n", what, seen.c_str());
        DeleteFileA(log.c_str());
    };
    DeleteFileA(log.c_str());

    // No job in print: no job cancel, the reset is still sent.
    gMonitor.currentJobId = 0;
    run("cancel without job", CancelJobAndReset(window), 1, "open printer=MonParts P port=USB001|reset code=0|close|");

    // A job in print is cancelled in the spooler, then the port is reset.
    HANDLE printer = nullptr;
    OpenPrinterW(printerName, &printer, nullptr);
    DOC_INFO_1W document = {const_cast<wchar_t*>(L"label"), nullptr, const_cast<wchar_t*>(L"RAW")};
    DWORD job = printer ? StartDocPrinterW(printer, 1, reinterpret_cast<BYTE*>(&document)) : 0;
    ok(job != 0, "a spooler job started\n");
    ok(printer != nullptr && JobQueued(printer, job), "the job is queued\n");
    gMonitor.currentJobId = job;
    run("cancel with job", CancelJobAndReset(window), 1, "open printer=MonParts P port=USB001|reset code=0|close|");
    // Wine's local spooler ignores every job command but a new title.
    bool queued = printer != nullptr && JobQueued(printer, job);
    todo_wine ok(!queued, "the job is cancelled\n");
    if (printer != nullptr) {
        EndDocPrinter(printer);
        ClosePrinter(printer);
    }
    gMonitor.currentJobId = 0;

    run("reset 13", ResetPrinterPort(window, 13), 1, "open printer=MonParts P port=USB001|reset code=13|close|");
    SetEnvironmentVariableA("KR905_STUB_RESET", "0");
    run("reset refused", ResetPrinterPort(window, 10), 0, "open printer=MonParts P port=USB001|reset code=10|close|");
    SetEnvironmentVariableA("KR905_STUB_RESET", nullptr);

    DWORD count = 0;
    run("vendor request without buffers", SendVendorRequest(0, nullptr, 0, nullptr, 0, &count), 0, "");
    const BYTE block[8] = {0x06, 0x00, 0x04, 0, 0, 0, 0, 0};
    run("vendor request", SendVendorRequest(0, block, 8, nullptr, 0, &count), 1,
        "open printer=MonParts P port=USB001|vendor direction=0 length=8 first=06|close|");

    // The port cannot be opened: MsgLinkState with the reason, nothing sent.
    gReceived.clear();
    SetEnvironmentVariableA("KR905_STUB_OPEN", "-2");
    run("port refused", ResetPrinterPort(window, 10), 0, "open printer=MonParts P port=USB001|");
    SetEnvironmentVariableA("KR905_STUB_OPEN", nullptr);
    PumpMessages();
    const SequenceStep portRefused[] = {{MsgLinkState, SequenceWParam, 2, 0}};
    ok_sequence(Steps(gReceived), portRefused, "port refused");

    // The printer gone from the spooler: nothing is sent.
    gMonitor.printerName = L"MonParts Missing";
    run("printer missing", CancelJobAndReset(window), 0, "");
    gMonitor.printerName = printerName;

    SetEnvironmentVariableA("KR905_STUB_LOG", nullptr);
    DestroyWindow(window);
    BenchSpoolerRemove("MonParts P", &error);
}

// ---- delivery to the window -------------------------------------------------------

struct DeliveryJob {
    HWND window;
    size_t waitingBefore;  // blocks of earlier tests whose senders ended before the window handled them
    int refused;
    size_t waitingAtEnd;
};

DWORD WINAPI DeliverMany(void* parameter)
{
    DeliveryJob* job = static_cast<DeliveryJob*>(parameter);
    const BYTE bytes[4] = {'S', 'T', 'A', 'T'};
    // Far more than the backlog allows: the blocks come back as the window handles them.
    for (int i = 0; i < 300; ++i) {
        if (!DeliverBytesToWindow(job->window, MsgStatusReply, bytes, sizeof bytes, StatusBlockSize))
            ++job->refused;
        Sleep(2);
    }
    for (int i = 0; i < 100 && WaitingDeliveries() != job->waitingBefore; ++i)
        Sleep(20);
    job->waitingAtEnd = WaitingDeliveries();
    return 0;
}

void test_delivery_blocks_come_back()
{
    HWND window = MakeRecordingWindow();
    gReceived.clear();
    gBlockBytes = 4;
    DeliveryJob job = {window, WaitingDeliveries(), 0, 99};
    HANDLE thread = CreateThread(nullptr, 0, DeliverMany, &job, 0, nullptr);
    // The window's thread handles what comes while the worker sends.
    while (MsgWaitForMultipleObjects(1, &thread, FALSE, 10000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1)
        PumpMessages();
    CloseHandle(thread);
    PumpMessages();
    ok(job.refused == 0, "%d deliveries refused\n", job.refused);
    ok(job.waitingAtEnd == job.waitingBefore, "%u blocks still wait\n",
       static_cast<unsigned>(job.waitingAtEnd - job.waitingBefore));
    ok(gReceived.size() == 300, "%u messages handled\n", static_cast<unsigned>(gReceived.size()));
    DestroyWindow(window);
}

// A window on a thread of its own, for the cross-thread send of the next test.
DWORD WINAPI RunEchoWindow(void* parameter)
{
    HWND* echo = static_cast<HWND*>(parameter);
    HWND window = CreateWindowW(L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    InterlockedExchangePointer(reinterpret_cast<void**>(echo), window);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    DestroyWindow(window);
    return 0;
}

HWND gRepliesWindow = nullptr;
HWND gEchoWindow = nullptr;

DWORD WINAPI DeliverSecondReply(void*)
{
    const BYTE second[4] = {'2', 'N', 'D', '!'};
    return DeliverBytesToWindow(gRepliesWindow, MsgStatusReply, second, sizeof second, StatusBlockSize) ? 1 : 0;
}

// While the first reply is handled, the worker delivers the next one, and the
// window then sends to a window of another thread (as the shell's tray calls do).
void DeliverAndSendAcrossThreads()
{
    HANDLE worker = CreateThread(nullptr, 0, DeliverSecondReply, nullptr, 0, nullptr);
    WaitForSingleObject(worker, 5000);
    DWORD delivered = 0;
    GetExitCodeThread(worker, &delivered);
    CloseHandle(worker);
    ok(delivered == 1, "the second reply was delivered\n");
    DWORD_PTR result = 0;
    ok(SendMessageTimeoutW(gEchoWindow, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result) != 0,
       "the cross-thread send was answered\n");
}

// A reply delivered while the window handles another one waits until that one is
// done, even when the window sends to another thread meanwhile (a reply handled
// inside that send would change the summary under the first one's handling).
void test_replies_one_after_another()
{
    HANDLE echoThread = CreateThread(nullptr, 0, RunEchoWindow, &gEchoWindow, 0, nullptr);
    for (int i = 0; i < 100 && gEchoWindow == nullptr; ++i)
        Sleep(20);
    gRepliesWindow = MakeRecordingWindow();
    gReceived.clear();
    gBlockBytes = 4;
    gDeepestHandling = 0;
    gWhileHandlingReply = DeliverAndSendAcrossThreads;
    const BYTE first[4] = {'1', 'S', 'T', '!'};
    ok(DeliverBytesToWindow(gRepliesWindow, MsgStatusReply, first, sizeof first, StatusBlockSize),
       "the first reply was delivered\n");
    PumpMessages();
    PumpMessages();
    ok(gDeepestHandling == 1, "a reply was handled inside another: depth %d\n", gDeepestHandling);
    ok(gReceived.size() == 2 && Head(gReceived[0].bytes) == "1ST!" && Head(gReceived[1].bytes) == "2ND!",
       "both replies handled in order: %u messages\n", static_cast<unsigned>(gReceived.size()));
    gWhileHandlingReply = nullptr;
    DestroyWindow(gRepliesWindow);
    PostMessageW(gEchoWindow, WM_QUIT, 0, 0);
    PostThreadMessageW(GetThreadId(echoThread), WM_QUIT, 0, 0);
    WaitForSingleObject(echoThread, 5000);
    CloseHandle(echoThread);
}

// Status and notification messages that another program posts to the window: a
// wild pointer, the address of memory the worker never handed out, a block posted
// for the other message, and a block that was already taken are all dropped.
void test_stray_block_messages()
{
    HWND window = MakeRecordingWindow();
    gReceived.clear();
    gBlockBytes = 4;
    static BYTE notHandedOut[StatusBlockSize] = {'F', 'A', 'K', 'E'};
    const BYTE bytes[4] = {'R', 'E', 'A', 'L'};
    ok(DeliverBytesToWindow(window, MsgStatusReply, bytes, sizeof bytes, StatusBlockSize), "delivered\n");
    PumpMessages();
    ok(gReceived.size() == 1 && gReceived[0].taken && Head(gReceived[0].bytes) == "REAL", "the real block taken\n");
    WPARAM handedOut = gReceived.empty() ? 0 : gReceived[0].wParam;

    gReceived.clear();
    PostMessageW(window, MsgStatusReply, 0x10, 64);
    PostMessageW(window, MsgJobNotification, static_cast<WPARAM>(0xDEAD0000), 20);
    PostMessageW(window, MsgStatusReply, reinterpret_cast<WPARAM>(notHandedOut), 4);
    PostMessageW(window, MsgStatusReply, handedOut, 4);  // taken and freed before
    ok(DeliverBytesToWindow(window, MsgJobNotification, bytes, sizeof bytes, NotificationBlockSize),
       "notification delivered\n");
    PumpMessages();
    const SequenceStep expected[] = {
        {MsgStatusReply, SequenceWParam, 0x10, 0},
        {MsgJobNotification, SequenceWParam, static_cast<WPARAM>(0xDEAD0000), 0},
        {MsgStatusReply, SequenceWParam, reinterpret_cast<WPARAM>(notHandedOut), 0},
        {MsgStatusReply, SequenceWParam, handedOut, 0},
        {MsgJobNotification, SequenceLParam, 0, 4},
    };
    ok_sequence(Steps(gReceived), expected, "messages handled");
    for (size_t i = 0; i < gReceived.size(); ++i)
        ok(gReceived[i].taken == (i == 4), "message %u: taken %d\n", static_cast<unsigned>(i), gReceived[i].taken);
    DestroyWindow(window);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        printf("usage: kr905_monitor_parts_test kr905bench.exe\n");
        return 2;
    }
    win32_test::run("catalogue_text", test_catalogue_text);
    win32_test::run("pipe_client", test_pipe_client);
    win32_test::run("pipe_served_by_another_process", test_pipe_served_by_another_process);
    win32_test::run("pipe_read_cancelled_by_stop", test_pipe_read_cancelled_by_stop);
    win32_test::run("pipe_exchange_time_limit", test_pipe_exchange_time_limit);
    win32_test::run("mailslot_listener", test_mailslot_listener);
    win32_test::run("mailslot_flood", test_mailslot_flood);
    win32_test::run("delivery_blocks_come_back", test_delivery_blocks_come_back);
    win32_test::run("replies_one_after_another", test_replies_one_after_another);
    win32_test::run("stray_block_messages", test_stray_block_messages);
    std::string error;
    if (BenchStart(argv[1], &error)) {
        win32_test::run("direct_commands", test_direct_commands);
        BenchStop(&error);
    } else {
        ok(false, "bench: %s\n", error.c_str());
    }
    return win32_test::finish();
}
