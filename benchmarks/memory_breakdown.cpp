// Counts another process's resident anonymous pages by owner: the process's
// regions from VirtualQueryEx (images, heap, thread stacks, other allocations),
// the pages' residence from the Unix process's /proc/<pid>/maps and pagemap on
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

// Where the thread's stack allocation (TEB DeallocationStack) and the process heap
// (PEB ProcessHeap) are recorded, and how wide these pointers are, by bitness.
struct BlockLayout {
    unsigned pointerSize;
    unsigned tebDeallocationStack;
    unsigned pebProcessHeap;
};
constexpr BlockLayout Layout32 = {4, 0xE0C, 0x18};
constexpr BlockLayout Layout64 = {8, 0x1478, 0x30};

// The pointer size of `process`: 8 for a 64-bit program, 4 for a 32-bit one.
unsigned PointerSizeOf(HANDLE process)
{
    BOOL targetOnWow64 = FALSE, selfOnWow64 = FALSE;
    IsWow64Process(process, &targetOnWow64);
    IsWow64Process(GetCurrentProcess(), &selfOnWow64);
    if (sizeof(void*) == 8)
        return targetOnWow64 ? 4 : 8;
    return selfOnWow64 && !targetOnWow64 ? 8 : 4;
}

// Reads one pointer of the target's width at `address`.
bool ReadPointer(HANDLE process, const void* address, unsigned size, unsigned long long* value)
{
    *value = 0;
    SIZE_T read = 0;
    return ReadProcessMemory(process, address, value, size, &read) && read == size;
}

// The allocation bases of the stacks of the process's threads (the TEB's
// DeallocationStack); a thread whose TEB cannot be read is a problem.
std::set<unsigned long long> ThreadStacks(HANDLE process, DWORD pid, const BlockLayout& layout,
                                          std::vector<std::string>* problems)
{
    std::set<unsigned long long> stacks;
    QueryInformationFn query = NtEntry("NtQueryInformationThread");
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    if (!query || !snapshot || !Thread32First(snapshot.get(), &entry)) {
        problems->push_back("the threads cannot be listed");
        return stacks;
    }
    do {
        if (entry.th32OwnerProcessID != pid)
            continue;
        // A thread that ended since the snapshot can no longer be opened or queried.
        UniqueHandle thread(OpenThread(THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID));
        ThreadInformation information = {};
        if (!thread || query(thread.get(), 0, &information, sizeof(information), nullptr) != 0)
            continue;
        unsigned long long stack = 0;
        if (ReadPointer(process, static_cast<char*>(information.tebBase) + layout.tebDeallocationStack,
                        layout.pointerSize, &stack) &&
            stack != 0)
            stacks.insert(stack);
        else
            problems->push_back("the stack of thread " + std::to_string(entry.th32ThreadID) + " is not found");
    } while (Thread32Next(snapshot.get(), &entry));
    return stacks;
}

// The allocation base of the process heap (the PEB's ProcessHeap); 0 when not found.
unsigned long long ProcessHeap(HANDLE process, const BlockLayout& layout)
{
    QueryInformationFn query = NtEntry("NtQueryInformationProcess");
    ProcessInformation information = {};
    unsigned long long heap = 0;
    if (!query || query(process, 0, &information, sizeof(information), nullptr) != 0 ||
        !ReadPointer(process, static_cast<char*>(information.pebBase) + layout.pebProcessHeap, layout.pointerSize,
                     &heap) ||
        heap == 0)
        return 0;
    MEMORY_BASIC_INFORMATION region = {};
    if (!VirtualQueryEx(process, reinterpret_cast<void*>(static_cast<ULONG_PTR>(heap)), &region, sizeof(region)))
        return 0;
    return reinterpret_cast<ULONG_PTR>(region.AllocationBase);
}

// The process's committed regions, each named by its owner, in address order.
std::vector<Region> WindowsRegions(HANDLE process, DWORD pid, std::vector<std::string>* problems)
{
    // The TEB and PEB of a process of the other bitness lie elsewhere (a 64-bit
    // reader sees a 32-bit process's 64-bit blocks): read only our own bitness.
    const unsigned pointerSize = PointerSizeOf(process);
    if (pointerSize != sizeof(void*)) {
        problems->push_back("a " + std::to_string(pointerSize * 8) + "-bit process, not read by this " +
                            std::to_string(sizeof(void*) * 8) + "-bit benchmark (thread stacks and heap unnamed)");
        return {};
    }
    const BlockLayout& layout = pointerSize == 8 ? Layout64 : Layout32;
    std::set<unsigned long long> stacks = ThreadStacks(process, pid, layout, problems);
    unsigned long long heap = ProcessHeap(process, layout);
    if (heap == 0)
        problems->push_back("the process heap is not found");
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

MemoryBreakdown PrivateMemoryByOwner(DWORD pid, const char* unixName)
{
    MemoryBreakdown breakdown;
    std::map<std::string, double>& owners = breakdown.owners;
    long unixPid = UnixProcessId(unixName);
    UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
    if (unixPid <= 0 || !process) {
        breakdown.problems.push_back(unixPid <= 0 ? "no Unix process found" : "the process cannot be opened");
        return breakdown;
    }
    std::vector<Region> regions = WindowsRegions(process.get(), pid, &breakdown.problems);
    std::string base = "Z:\\proc\\" + std::to_string(unixPid);
    UniqueHandle pagemap(
        CreateFileA((base + "\\pagemap").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!pagemap) {
        breakdown.problems.push_back("its Unix pagemap cannot be read");
        return breakdown;
    }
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
    // Every thread's stack and the heap hold resident pages: a row without any means
    // their addresses were misread.
    auto counted = [&owners](const char* start) {
        for (const auto& owner : owners)
            if (owner.first.compare(0, strlen(start), start) == 0 && owner.second > 0)
                return true;
        return false;
    };
    for (const char* row : {"thread stacks", "process heap"})
        if (!counted(row))
            breakdown.problems.push_back(std::string("no resident page counted as ") + row);
    return breakdown;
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
