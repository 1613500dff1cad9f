/*
 * Holds past port resolutions in age order and judges, step by step, whether one can be replayed.
 * A caller notes the generation before its walk and hands it to KeepUsbResolution, which refuses a
 * result overtaken by a change. Nothing here locks, so callers sharing a cache must serialize
 * their calls.
 */
#include "usb_resolution_cache.h"

#include <algorithm>
#include <cstring>

namespace {

bool SamePair(const UsbResolution& entry, const char* printerName, const char* portName)
{
    // Byte comparison: the walk compares port names by their bytes and hands the
    // printer name to the spooler as given.
    return entry.printerName == printerName && entry.portName == portName;
}

}  // namespace

void ForgetUsbResolutions(UsbResolutionCache* cache)
{
    // Advanced even when the list is empty, because a walk still under way must find its number
    // outdated.
    cache->generation++;
    cache->entries.clear();
}

bool FindUsbResolution(const UsbResolutionCache& cache, const char* printerName, const char* portName,
                       UsbResolution* found)
{
    // At most one entry matches, since keeping a pair drops its older one; on a miss `found` stays
    // untouched.
    for (const UsbResolution& entry : cache.entries)
        if (SamePair(entry, printerName, portName)) {
            *found = entry;
            return true;
        }
    return false;
}

bool KeepUsbResolution(UsbResolutionCache* cache, uint64_t generationAtStart, const UsbResolution& resolution)
{
    if (generationAtStart != cache->generation || resolution.candidates.empty())
        return false;
    DropUsbResolution(cache, resolution.printerName.c_str(), resolution.portName.c_str());
    // Checked after the drop: renewing a pair in a full list leaves 63 entries, so no other pair
    // is evicted.
    if (cache->entries.size() >= UsbResolutionCacheLimit)
        cache->entries.erase(cache->entries.begin());
    cache->entries.push_back(resolution);
    return true;
}

void DropUsbResolution(UsbResolutionCache* cache, const char* printerName, const char* portName)
{
    auto& entries = cache->entries;
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const UsbResolution& e) { return SamePair(e, printerName, portName); }),
                  entries.end());
}

UsbReplayStep JudgeUsbReplay(const UsbResolution& resolution, size_t index, bool passed, const char* deviceId)
{
    if (resolution.candidates.empty() || index >= resolution.candidates.size())
        return UsbReplayFresh;
    size_t last = resolution.candidates.size() - 1;
    // With three candidates, 0 and 1 must fail again and only 2 may open.
    if (index < last)
        // A path passed over that passes now would be the fresh walk's choice.
        return passed ? UsbReplayFresh : UsbReplayNext;
    // Null is ruled out first because std::string cannot be compared with a null pointer.
    if (!passed || !deviceId || resolution.deviceId != deviceId)
        return UsbReplayFresh;
    return UsbReplayOpen;
}
