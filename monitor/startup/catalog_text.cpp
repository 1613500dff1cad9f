// Catalogue lookup: the catalogue library is loaded, mapped, read and released for
// every text; nothing is cached.
#include "catalog_text.h"

#include <algorithm>
#include <cstring>

#include "driver_libraries.h"
#include "fault_guard.h"
#include "monitor_context.h"
#include "unique_owners.h"

namespace {
constexpr int CatalogueId = 127;
constexpr wchar_t CatalogueProduct[] = L"KR905";
}  // namespace

// The limit counts bytes, not characters: with limitBytes 128 the caller provides 130 bytes, and
// at most 64 characters are copied.
bool GetCatalogText(WORD number, wchar_t* destination, int limitBytes)
{
    if (destination == nullptr || limitBytes < 0)
        return false;
    HMODULE library = LoadDriverLibrary(L"KR905DI.dll");
    if (library == nullptr)
        return false;
    auto mapper = reinterpret_cast<DifmMapperFn>(
        reinterpret_cast<void*>(GetProcAddress(library, "DifmMapper")));
    auto getText = reinterpret_cast<DifmGetRealDataStrFn>(
        reinterpret_cast<void*>(GetProcAddress(library, "DifmGetRealDataStr")));
    auto unmapper = reinterpret_cast<DifmUnMapperFn>(
        reinterpret_cast<void*>(GetProcAddress(library, "DifmUnMapper")));
    HANDLE mapping = nullptr;
    // The tests short-circuit, so the mapper runs only once all three entry points are found; a
    // mapping that could not be unmapped is never made.
    if (mapper == nullptr || getText == nullptr || unmapper == nullptr ||
        !RunGuardedCall([&] { mapping = mapper(CatalogueId, CatalogueProduct); }) ||
        mapping == nullptr) {
        FreeLibrary(library);
        return false;
    }

    bool copied = false;
    DWORD size = 0;
    // This first read passes no buffer and only asks for the size. The cap also keeps size + 2
    // from wrapping round.
    if (RunGuardedCall([&] { getText(mapping, number, nullptr, &size); }) && size <= 0x100000) {
        DWORD allocated = size + 2;
        UniqueLocal text = AllocateZeroed(allocated);
        if (text) {
            DWORD filled = allocated;
            if (RunGuardedCall([&] { getText(mapping, number, text.get(), &filled); })) {
                // The text's byte count, never more than the buffer or the caller's limit.
                size_t bytes = std::min<size_t>({filled, size, static_cast<size_t>(limitBytes)});
                // Touched only after the second read succeeded, so a failed lookup leaves the
                // caller's text alone. For a 200-byte text and a limit of 128, 128 bytes are
                // copied and the last two zeros terminate it.
                std::memset(destination, 0, static_cast<size_t>(limitBytes) + 2);
                std::memcpy(destination, text.get(), bytes);
                copied = true;
            }
        }
    }
    // Also reached when a read failed. It must come before FreeLibrary, because unmapper points
    // into the library.
    RunGuardedCall([&] { unmapper(CatalogueId, mapping); });
    // FreeLibrary stands first in the condition so that it runs even when nothing was copied.
    return FreeLibrary(library) != 0 && copied;
}
