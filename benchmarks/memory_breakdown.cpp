// Counts another process's resident anonymous pages by owner: the process's
// regions from VirtualQueryEx (images, heap, thread stacks, other allocations),
// the pages' residence from the Unix process's /proc/<pid>/smaps and pagemap on
// drive Z:. Only for the benchmarks; Windows has no such Unix side.
#include "memory_breakdown.h"

#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "process_probe.h"
#include "test_support.h"
#include "unique_owners.h"

namespace {

struct Region {
    unsigned long long start = 0, end = 0;
    std::string owner;
};

struct ThreadInformation {
    LONG exitStatus;
    PVOID tebBase;
    PVOID clientProcess, clientThread;
    ULONG_PTR affinity;
    LONG priority, basePriority;
};

struct ProcessInformation {
    LONG exitStatus;
    PVOID pebBase;
    ULONG_PTR affinity;
    LONG basePriority;
    ULONG_PTR pid, parentPid;
};

typedef LONG(WINAPI* QueryInformationFn)(HANDLE, ULONG, PVOID, ULONG, PULONG);

QueryInformationFn NtEntry(const char* name)
{
    return reinterpret_cast<QueryInformationFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), name)));
}

// The allocation bases of the stacks of the process's threads (the TEB's
// DeallocationStack, at 0xE0C in a 32-bit TEB).
std::set<unsigned long long> ThreadStacks(HANDLE process, DWORD pid)
{
    std::set<unsigned long long> stacks;
    QueryInformationFn query = NtEntry("NtQueryInformationThread");
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    if (!query || !snapshot || !Thread32First(snapshot.get(), &entry))
        return stacks;
    do {
        if (entry.th32OwnerProcessID != pid)
            continue;
        UniqueHandle thread(OpenThread(THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID));
        ThreadInformation information = {};
        if (!thread || query(thread.get(), 0, &information, sizeof(information), nullptr) != 0)
            continue;
        DWORD stack = 0;
        if (ReadProcessMemory(process, static_cast<char*>(information.tebBase) + 0xE0C, &stack, sizeof(stack), nullptr))
            stacks.insert(stack);
    } while (Thread32Next(snapshot.get(), &entry));
    return stacks;
}

// The allocation base of the process heap (the PEB's ProcessHeap, at 0x18 in a 32-bit PEB).
unsigned long long ProcessHeap(HANDLE process)
{
    QueryInformationFn query = NtEntry("NtQueryInformationProcess");
    ProcessInformation information = {};
    DWORD heap = 0;
    if (!query || query(process, 0, &information, sizeof(information), nullptr) != 0 ||
        !ReadProcessMemory(process, static_cast<char*>(information.pebBase) + 0x18, &heap, sizeof(heap), nullptr))
        return 0;
    MEMORY_BASIC_INFORMATION region = {};
    if (!VirtualQueryEx(process, reinterpret_cast<void*>(static_cast<ULONG_PTR>(heap)), &region, sizeof(region)))
        return 0;
    return reinterpret_cast<ULONG_PTR>(region.AllocationBase);
}

// The process's committed regions, each named by its owner, in address order.
std::vector<Region> WindowsRegions(HANDLE process, DWORD pid)
{
    std::set<unsigned long long> stacks = ThreadStacks(process, pid);
    unsigned long long heap = ProcessHeap(process);
    std::vector<MEMORY_BASIC_INFORMATION> regions;
    std::map<unsigned long long, unsigned long long> allocationSize;
    MEMORY_BASIC_INFORMATION region = {};
    for (char* address = nullptr; VirtualQueryEx(process, address, &region, sizeof(region)) == sizeof(region);) {
        char* next = static_cast<char*>(region.BaseAddress) + region.RegionSize;
        if (region.State != MEM_FREE) {
            allocationSize[reinterpret_cast<ULONG_PTR>(region.AllocationBase)] += region.RegionSize;
            if (region.State == MEM_COMMIT)
                regions.push_back(region);
        }
        if (next <= address)
            break;
        address = next;
    }
    std::vector<Region> named;
    for (const MEMORY_BASIC_INFORMATION& each : regions) {
        unsigned long long base = reinterpret_cast<ULONG_PTR>(each.AllocationBase);
        Region item;
        item.start = reinterpret_cast<ULONG_PTR>(each.BaseAddress);
        item.end = item.start + each.RegionSize;
        char name[MAX_PATH] = {};
        if (each.Type == MEM_IMAGE) {
            if (!GetModuleBaseNameA(process, static_cast<HMODULE>(each.AllocationBase), name, sizeof(name)))
                strcpy(name, "?");
            item.owner = std::string("image ") + CharLowerA(name);
        } else if (each.Type == MEM_MAPPED) {
            item.owner = "mapped views";
        } else if (stacks.count(base)) {
            item.owner = "thread stacks (" + std::to_string(allocationSize[base] / 1024) + " KiB reserved each)";
        } else if (base == heap) {
            item.owner = "process heap";
        } else {
            item.owner = "private allocations of " + std::to_string(allocationSize[base] / 1024) + " KiB";
        }
        named.push_back(item);
    }
    return named;
}

struct ResidentPage {
    unsigned long long frame;  // physical frame number; 0 when /proc does not tell
    std::string owner;
};

// Collects the resident anonymous pages of one Unix mapping [start, end) with their owners.
void CountMapping(HANDLE pagemap, unsigned long long start, unsigned long long end, const std::string& unixName,
                  const std::vector<Region>& regions, std::vector<ResidentPage>* pages)
{
    const unsigned long long page = 4096;
    std::vector<unsigned long long> entries(8192);
    for (unsigned long long address = start; address < end;) {
        size_t count = static_cast<size_t>(std::min<unsigned long long>(entries.size(), (end - address) / page));
        LARGE_INTEGER offset;
        offset.QuadPart = static_cast<LONGLONG>(address / page * 8);
        DWORD read = 0;
        if (!SetFilePointerEx(pagemap, offset, nullptr, FILE_BEGIN) ||
            !ReadFile(pagemap, entries.data(), static_cast<DWORD>(count * 8), &read, nullptr) || read == 0)
            return;
        for (size_t i = 0; i < read / 8; i++, address += page) {
            unsigned long long entry = entries[i];
            bool anonymous = (entry >> 62 & 1) || ((entry >> 63 & 1) && !(entry >> 61 & 1));
            if (!anonymous)
                continue;
            auto after = std::upper_bound(regions.begin(), regions.end(), address,
                                          [](unsigned long long value, const Region& r) { return value < r.start; });
            std::string owner = "Unix side: " + unixName;
            if (after != regions.begin() && address < std::prev(after)->end)
                owner = std::prev(after)->owner;
            pages->push_back({entry & ((1ULL << 55) - 1), owner});
        }
    }
}

}  // namespace

std::map<std::string, double> PrivateMemoryByOwner(DWORD pid, const char* unixName)
{
    std::map<std::string, double> owners;
    long unixPid = UnixProcessId(unixName);
    UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
    if (unixPid <= 0 || !process)
        return owners;
    std::vector<Region> regions = WindowsRegions(process.get(), pid);
    std::string base = "Z:\\proc\\" + std::to_string(unixPid);
    UniqueHandle pagemap(
        CreateFileA((base + "\\pagemap").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!pagemap)
        return owners;
    std::vector<ResidentPage> pages;
    std::string maps = ReadWholeFile(base + "\\maps");
    for (size_t at = 0; at < maps.size();) {
        size_t lineEnd = maps.find('\n', at);
        std::string line = maps.substr(at, lineEnd == std::string::npos ? std::string::npos : lineEnd - at);
        at = lineEnd == std::string::npos ? maps.size() : lineEnd + 1;
        unsigned long long start = 0, end = 0;
        int nameAt = 0;
        if (sscanf(line.c_str(), "%llx-%llx %*s %*s %*s %*s %n", &start, &end, &nameAt) < 2)
            continue;
        std::string name = nameAt > 0 && static_cast<size_t>(nameAt) < line.size() ? line.substr(nameAt) : "";
        size_t slash = name.rfind('/');
        if (slash != std::string::npos)
            name = name.substr(slash + 1);
        CountMapping(pagemap.get(), start, end, name.empty() ? "anonymous" : name, regions, &pages);
    }
    // A frame mapped at more than one address is the kernel's shared zero page (memory
    // read but never written), which the process's resident count leaves out too.
    std::map<unsigned long long, int> uses;
    for (const ResidentPage& page : pages)
        uses[page.frame]++;
    for (const ResidentPage& page : pages)
        if (page.frame == 0 || uses[page.frame] == 1)
            owners[page.owner] += 4;
    return owners;
}

void PrintMemoryBreakdown(const char* firstName, const std::map<std::string, double>& first, const char* secondName,
                          const std::map<std::string, double>& second)
{
    std::map<std::string, std::pair<double, double>> both;
    double totalFirst = 0, totalSecond = 0;
    for (const auto& item : first) {
        both[item.first].first = item.second;
        totalFirst += item.second;
    }
    for (const auto& item : second) {
        both[item.first].second = item.second;
        totalSecond += item.second;
    }
    std::vector<std::pair<std::string, std::pair<double, double>>> rows(both.begin(), both.end());
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return a.second.second - a.second.first > b.second.second - b.second.first;
    });
    printf("| owner of resident anonymous pages | %s KiB | %s KiB | difference |\n|---|---|---|---|\n", firstName,
           secondName);
    for (const auto& row : rows)
        if (row.second.first >= 64 || row.second.second >= 64)
            printf("| %s | %.0f | %.0f | %+.0f |\n", row.first.c_str(), row.second.first, row.second.second,
                   row.second.second - row.second.first);
    printf("| all (rows under 64 KiB included) | %.0f | %.0f | %+.0f |\n", totalFirst, totalSecond,
           totalSecond - totalFirst);
    fflush(stdout);
}
