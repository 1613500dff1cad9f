// What the service remembers of earlier USB port resolutions, and when a
// remembered one may stand in for a fresh walk over every present USB device.
//
// A fresh walk lists the present device interfaces, follows each one's registry
// chain to see whether it carries the port, runs the model check on those that
// do, and opens the first that passes. A remembered resolution keeps the paths
// that carried the port up to the one opened (in list order), and the IEEE 1284
// ID that the opened one gave, and the printer's driver name that the checks
// compared with. While nothing changed in the device list, the registry or the
// spooler's printers (the generation is the same), only the model checks of
// those paths need to run again, against the remembered driver name: the paths
// passed over must still fail it, and the one opened must still pass with the
// same ID. Anything else means a fresh walk.
// Plain C++, no Windows: the device work is the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct UsbResolution {
    std::string printerName;
    std::string portName;
    // Paths that carried the port, in list order; the last one was opened, the
    // ones before it failed the model check.
    std::vector<std::string> candidates;
    std::string deviceId;  // the opened device's IEEE 1284 ID as the model check read it
    std::string driverName;  // the printer's driver name as the model checks read it
};

struct UsbResolutionCache {
    // Advanced by every change seen; a resolution begun under another
    // generation is not kept.
    uint64_t generation = 0;
    std::vector<UsbResolution> entries;  // oldest first
};

// At most this many printer and port pairs are remembered; the oldest goes first.
constexpr size_t UsbResolutionCacheLimit = 64;

// A change in the device list or the registry chain: everything is forgotten.
void ForgetUsbResolutions(UsbResolutionCache* cache);

// The remembered resolution of the pair, copied into `found`; false when none.
bool FindUsbResolution(const UsbResolutionCache& cache, const char* printerName, const char* portName,
                       UsbResolution* found);

// Keeps `resolution` (replacing one of the same pair) when the cache is still
// at `generationAtStart`, the generation read before the walk that found it began.
// False when it was not kept.
bool KeepUsbResolution(UsbResolutionCache* cache, uint64_t generationAtStart, const UsbResolution& resolution);

// The pair's resolution no longer holds.
void DropUsbResolution(UsbResolutionCache* cache, const char* printerName, const char* portName);

// What the replayed walk does after the model check of candidate `index`.
enum UsbReplayStep {
    UsbReplayNext,    // a passed-over path failed again: on to the next one
    UsbReplayOpen,    // the opened path passed with the same ID: open it
    UsbReplayFresh,   // something differs: forget the pair and walk afresh
};

// `passed`: the model check's verdict; `deviceId`: the ID it read (null when
// none was read).
UsbReplayStep JudgeUsbReplay(const UsbResolution& resolution, size_t index, bool passed, const char* deviceId);
