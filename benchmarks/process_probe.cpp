/*
 * Samples other processes from outside: memory through the Windows API, handles by counting a
 * system-wide list, CPU time from /proc text. For CPU time, a program name is first turned into a
 * Unix pid, then that pid's stat line is parsed. A failed search gives pid 0, which UnixCpuMs
 * answers with -1. Static variables keep found pids between calls, so repeated samples skip the
 * /proc search while the process lives.
 */
#include "process_probe.h"

#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "service_fixture.h"

namespace {

// Overlays the records the system call writes, so field order and widths must stay. Only ownerPid
// is read, but the rest sets the stride: 16 bytes in a 32-bit build, 24 in a 64-bit one.
struct SystemHandleEntry {
    ULONG ownerPid;
    UCHAR objectType;
    UCHAR flags;
    USHORT handle;
    PVOID object;
    ACCESS_MASK access;
};

typedef LONG(WINAPI* QuerySystemInformationFn)(ULONG, PVOID, ULONG, PULONG);

long CountHandles(DWORD pid)
{
    static QuerySystemInformationFn query = reinterpret_cast<QuerySystemInformationFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
    if (!query)
        return -1;
    std::vector<char> buffer(1 << 20);
    LONG status;
    ULONG needed = 0;
    // The list can grow between calls, so a buffer that is too small is doubled and the query
    // repeated: 1 MiB, 2 MiB, 4 MiB.
    while ((status = query(16, buffer.data(), static_cast<ULONG>(buffer.size()), &needed)) ==
           static_cast<LONG>(0xC0000004))  // STATUS_INFO_LENGTH_MISMATCH
        buffer.resize(buffer.size() * 2);
    if (status != 0)
        return -1;
    ULONG count = *reinterpret_cast<ULONG*>(buffer.data());
    // The count is a ULONG, but the entries hold a pointer and start at pointer alignment: offset
    // 4 in a 32-bit build, 8 in a 64-bit one.
    const SystemHandleEntry* entries = reinterpret_cast<const SystemHandleEntry*>(buffer.data() + sizeof(ULONG_PTR));
    long mine = 0;
    for (ULONG i = 0; i < count; i++)
        mine += entries[i].ownerPid == pid;
    return mine;
}

bool ContainsNoCase(const std::string& text, const char* part)
{
    size_t length = strlen(part);
    for (size_t i = 0; i + length <= text.size(); i++)
        if (_strnicmp(text.c_str() + i, part, length) == 0)
            return true;
    return false;
}

// The Unix pids of the processes of this Wine session whose program (the first word of
// the Unix command line) holds `name`, at most `limit` of them; none when not under
// Wine, or no /proc.
std::vector<long> FindUnixProcesses(const char* name, size_t limit)
{
    std::vector<long> pids;
    char prefix[1024] = {};
    if (!GetEnvironmentVariableA("WINEPREFIX", prefix, sizeof(prefix)))
        return pids;
    std::string wanted = std::string("WINEPREFIX=") + prefix;
    // Entries in environ end in a zero byte. Including it makes the match end where the value
    // ends, so /home/u/.wine does not also match /home/u/.wine2.
    wanted.push_back('\0');
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA("Z:\\proc\\*", &found);
    if (search == INVALID_HANDLE_VALUE)
        return pids;
    do {
        char* end = nullptr;
        long candidate = strtol(found.cFileName, &end, 10);
        // Keeps only names that are wholly a positive number: "self" gives 0, "12ab" leaves end at
        // the a. The continue still runs the loop condition, so the search advances.
        if (candidate <= 0 || *end)
            continue;
        std::string base = std::string("Z:\\proc\\") + found.cFileName;
        // The program alone (argv[0]: a Wine process's Windows path): the benchmark's own
        // command line and the shell that started it name the programs it starts.
        std::string program = ReadWholeFile(base + "\\cmdline").c_str();
        if (!ContainsNoCase(program, name))
            continue;
        std::string environment = ReadWholeFile(base + "\\environ");
        if (environment.find(wanted) != std::string::npos || environment.compare(0, wanted.size(), wanted) == 0)
            pids.push_back(candidate);
    } while (pids.size() < limit && FindNextFileA(search, &found));
    FindClose(search);
    return pids;
}

long FindUnixProcess(const char* name)
{
    std::vector<long> pids = FindUnixProcesses(name, 1);
    return pids.empty() ? 0 : pids.front();
}

double UnixCpuMs(long pid)
{
    if (pid <= 0)
        return -1;
    std::string stat = ReadWholeFile("Z:\\proc\\" + std::to_string(pid) + "\\stat");
    // The command name stands in parentheses and may itself hold spaces or a closing parenthesis,
    // so field counting starts after the last one.
    size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    // Fields after the command: state (3) ... utime (14), stime (15), in clock ticks of 10 ms.
    const char* p = stat.c_str() + close + 1;
    unsigned long long fields[16] = {};
    int field = 2;
    char* end = nullptr;
    while (field < 15) {
        while (*p == ' ')
            p++;
        if (!*p)
            return -1;
        field++;
        if (field == 3) {  // the state letter
            p++;
            continue;
        }
        fields[field] = strtoull(p, &end, 10);
        p = end;
    }
    // For example, utime 250 and stime 50 make 300 ticks, or 3000 ms.
    return static_cast<double>(fields[14] + fields[15]) * 10.0;
}

}  // namespace

long UnixProcessId(const char* unixName) { return FindUnixProcess(unixName); }

ProcessSample SampleProcess(DWORD pid, const char* unixName)
{
    ProcessSample sample;
    UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
    if (process) {
        PROCESS_MEMORY_COUNTERS counters = {};
        counters.cb = sizeof(counters);
        if (GetProcessMemoryInfo(process.get(), &counters, sizeof(counters))) {
            sample.memoryKnown = true;
            sample.workingSet = counters.WorkingSetSize;
            sample.pagefileUsage = counters.PagefileUsage;
        }
    }
    sample.handles = CountHandles(pid);
    if (unixName == nullptr)
        return sample;
    static long unixPid = 0;
    static DWORD unixPidFor = 0;
    // Searches again when another pid is asked for or the kept one has no readable stat any more.
    // A failed search leaves 0, so the next call tries again.
    if (unixPidFor != pid || UnixCpuMs(unixPid) < 0) {
        unixPid = FindUnixProcess(unixName);
        unixPidFor = pid;
    }
    sample.cpuMs = UnixCpuMs(unixPid);
    return sample;
}

double WineServerCpuMs()
{
    static long unixPid = 0;
    if (UnixCpuMs(unixPid) < 0)
        unixPid = FindUnixProcess("wineserver");
    return UnixCpuMs(unixPid);
}

DWORD StatusServicePid()
{
    SERVICE_STATUS_PROCESS status = {};
    if (!QueryStatusService(&status) || status.dwCurrentState != SERVICE_RUNNING)
        return 0;
    return status.dwProcessId;
}

double UnixCpuMsOfAll(const char* unixName, int* count)
{
    double total = 0;
    int found = 0;
    for (long pid : FindUnixProcesses(unixName, 1000)) {
        // A process may end between the search and this read; its -1 is then neither added nor
        // counted.
        double cpu = UnixCpuMs(pid);
        if (cpu >= 0) {
            total += cpu;
            found++;
        }
    }
    if (count != nullptr)
        *count = found;
    return found > 0 ? total : -1;
}

