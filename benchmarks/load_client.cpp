#include "load_client.h"

#include <algorithm>
#include <cstring>

#include "pipe_records.h"
#include "unique_owners.h"

namespace {

struct ClientThread {
    const LoadConfig* config;
    int number;
    LoadResult result;
};

double Frequency()
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(frequency.QuadPart);
}

double NowUs()
{
    // The counter's frequency is fixed while the system runs, so it is read once and shared by all
    // threads; C++ makes the first initialisation safe between them.
    static const double frequency = Frequency();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1e6 / frequency;
}

struct Connection {
    UniqueHandle pipe;
    UniqueHandle event;
};

// Opens the pipe, waiting while every instance is busy, up to `limitMs`.
bool OpenPipe(const std::string& name, DWORD limitMs, Connection* connection)
{
    // At least one attempt is made even with a limit of 0. The unsigned subtraction below stays
    // right when the tick count wraps around.
    DWORD start = GetTickCount();
    for (;;) {
        // The write rights are named one by one because GENERIC_WRITE on a pipe would also ask for
        // the right to create instances of it.
        connection->pipe.reset(CreateFileA(name.c_str(), GENERIC_READ | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES,
                                           0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
        if (connection->pipe)
            return true;
        if (GetTickCount() - start > limitMs)
            return false;
        Sleep(GetLastError() == ERROR_PIPE_BUSY ? 5 : 50);
    }
}

// One overlapped transfer bounded by `limitMs`; false when it failed or came late.
bool Transfer(Connection* connection, bool write, void* bytes, DWORD size, DWORD limitMs, DWORD* count)
{
    OVERLAPPED overlapped = {};
    overlapped.hEvent = connection->event.get();
    ResetEvent(connection->event.get());
    BOOL done = write ? WriteFile(connection->pipe.get(), bytes, size, nullptr, &overlapped)
                      : ReadFile(connection->pipe.get(), bytes, size, nullptr, &overlapped);
    if (!done && GetLastError() != ERROR_IO_PENDING && GetLastError() != ERROR_MORE_DATA)
        return false;
    if (WaitForSingleObject(connection->event.get(), limitMs) != WAIT_OBJECT_0) {
        CancelIo(connection->pipe.get());
        // `overlapped` and the caller's buffer remain in use by the system until the cancelled
        // transfer has really ended. Returning without this wait would let it write into a stack
        // frame that is gone.
        GetOverlappedResult(connection->pipe.get(), &overlapped, count, TRUE);
        return false;
    }
    // ERROR_MORE_DATA means that part of a longer message arrived. That counts as success, and
    // ExchangeOne reads on for the rest.
    return GetOverlappedResult(connection->pipe.get(), &overlapped, count, FALSE) || GetLastError() == ERROR_MORE_DATA;
}

// Where an exchange ended: answered, or lost at one of its steps (lostAt's order).
enum ExchangeEnd { LostAtOpen, LostAtRequest, LostAtReply, Answered };

// One request and its whole 4100-byte reply; the reply's code in *code.
ExchangeEnd ExchangeOne(Connection* connection, const PipeRequest& request, bool full, DWORD limitMs, int32_t* code)
{
    DWORD size = full ? static_cast<DWORD>(PipeRequestSize) : static_cast<DWORD>(ShortRequestSize);
    DWORD count = 0;
    PipeRequest copy = request;
    if (!Transfer(connection, true, &copy, size, limitMs, &count) || count != size)
        return LostAtRequest;
    static thread_local PipeReply reply;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&reply);
    DWORD received = 0;
    while (received < PipeReplySize) {
        count = 0;
        if (!Transfer(connection, false, bytes + received, PipeReplySize - received, limitMs, &count) || !count)
            return LostAtReply;
        received += count;
    }
    *code = reply.code;
    return Answered;
}

void Record(LoadResult* result, ExchangeEnd end, int32_t code, double us)
{
    result->exchanges++;
    if (end != Answered) {
        if (result->lost == 0)
            result->firstLostError = GetLastError();
        result->lost++;
        result->lostAt[end]++;
        return;
    }
    result->answered++;
    result->roundTripsUs.push_back(us);
    if (code >= ReplyBusy && code <= ReplyRefused)
        result->codes[code + 1]++;
    if (code != ReplyData)
        result->failed++;
}

DWORD WINAPI RunClient(void* parameter)
{
    ClientThread* thread = static_cast<ClientThread*>(parameter);
    const LoadConfig& config = *thread->config;
    LoadResult& result = thread->result;
    const LoadTarget& target = config.targets[thread->number % config.targets.size()];
    PipeRequest request = {};
    request.command = QueryStatus;
    std::string requester = config.requesterPrefix + std::to_string(thread->number);
    StoreRequestField(request.requester, sizeof(request.requester), requester.c_str());
    StoreRequestField(request.printerName, sizeof(request.printerName), target.printer.c_str());
    StoreRequestField(request.portName, sizeof(request.portName), target.port.c_str());

    Connection connection;
    connection.event.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    bool backToBack = config.periodMs == 0;
    int total = backToBack ? config.warmUpPerClient + config.exchangesPerClient : 0;
    // Monitors start at random moments: spread the clients over one period.
    DWORD phase = backToBack ? 0 : static_cast<DWORD>(
        static_cast<double>(config.periodMs) * thread->number / std::max(1, config.clients));
    DWORD runStart = GetTickCount();
    DWORD start = runStart + phase;  // this client's first poll
    for (int index = 0;; index++) {
        DWORD due = start + static_cast<DWORD>(index) * config.periodMs;
        if (backToBack ? index >= total : due - runStart >= config.runMs)
            break;
        if (!backToBack) {
            LONG wait = static_cast<LONG>(due - GetTickCount());
            if (wait > 0)
                Sleep(static_cast<DWORD>(wait));
        }
        bool timed = !backToBack || index >= config.warmUpPerClient;
        double begun = NowUs();
        bool full = !connection.pipe;
        if (full) {
            if (!OpenPipe(config.pipeName, config.replyLimitMs, &connection)) {
                if (timed)
                    Record(&result, LostAtOpen, 0, 0);
                continue;
            }
            begun = NowUs();  // the open is not part of a round trip
        }
        int32_t code = 0;
        ExchangeEnd end = ExchangeOne(&connection, request, full, config.replyLimitMs, &code);
        double took = NowUs() - begun;
        if (timed)
            Record(&result, end, code, took);
        if (end != Answered) {
            connection.pipe.reset();  // the monitor opens a new connection for its next poll
            result.reconnects++;
        }
    }
    return 0;
}

}  // namespace

LoadResult RunLoadClients(const LoadConfig& config)
{
    std::vector<ClientThread> threads(static_cast<size_t>(config.clients));
    std::vector<HANDLE> handles;
    for (int i = 0; i < config.clients; i++) {
        threads[i].config = &config;
        threads[i].number = i;
        HANDLE handle = CreateThread(nullptr, SIZE_T{64} * 1024, RunClient, &threads[i],
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (handle)
            handles.push_back(handle);
    }
    for (HANDLE handle : handles) {
        WaitForSingleObject(handle, INFINITE);
        CloseHandle(handle);
    }
    LoadResult all;
    for (const ClientThread& thread : threads) {
        const LoadResult& r = thread.result;
        all.roundTripsUs.insert(all.roundTripsUs.end(), r.roundTripsUs.begin(), r.roundTripsUs.end());
        all.exchanges += r.exchanges;
        all.answered += r.answered;
        all.failed += r.failed;
        all.lost += r.lost;
        for (int at = 0; at < 4; at++)
            all.lostAt[at] += r.lostAt[at];
        if (all.firstLostError == 0)
            all.firstLostError = r.firstLostError;
        all.reconnects += r.reconnects;
        for (int c = 0; c < 6; c++)
            all.codes[c] += r.codes[c];
    }
    long notStarted = static_cast<long>(config.clients - static_cast<int>(handles.size()));
    all.lost += notStarted;
    all.lostAt[3] += notStarted;
    return all;
}

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Rounds the rank up: 150 values at p = 99 give 148.5, so rank 149. Adding slightly less than
    // 1 leaves whole results alone, as with 200 values and rank 198.
    size_t rank = static_cast<size_t>(p / 100.0 * static_cast<double>(values.size()) + 0.999999);
    rank = std::min(std::max<size_t>(rank, 1), values.size());
    return values[rank - 1];
}
