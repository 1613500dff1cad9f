// KR905DI.dll, the message catalogue: DifmMapper, DifmGetRealDataStr and
// DifmUnMapper. A mapping fixes the language for the texts read through it,
// chosen by the user's UI language when the catalogue is mapped. The mapping
// handle carries the language itself, so the library keeps no state and any
// thread may use it.
#include <windows.h>

#include <cstring>

#include "catalogue_texts.h"
#include "driver_kit_entry_points.h"

namespace {

constexpr UINT_PTR HandleTag = 0x4B520000;  // "KR" in the high half

// The mapping handle is a tagged number, never a pointer.
UINT_PTR MappingValue(HANDLE mapping)
{
    return reinterpret_cast<UINT_PTR>(mapping);
}

bool IsMapping(HANDLE mapping)
{
    UINT_PTR value = MappingValue(mapping);
    return (value & 0xFFFF0000u) == HandleTag && (value & 0xFFFF) < CatalogLanguageCount;
}

size_t Length16(const char16_t* text)
{
    size_t n = 0;
    while (text[n])
        n++;
    return n;
}

}  // namespace

extern "C" {

// A mapping of the catalogue of `product` ("KR905"); 0 for any other catalogue.
HANDLE WINAPI DifmMapper(int constant, const wchar_t* product)
{
    if (constant != CatalogueId || !product || wcscmp(product, CatalogueProduct) != 0)
        return nullptr;
    return reinterpret_cast<HANDLE>(HandleTag | LanguageForUiLanguage(GetUserDefaultUILanguage()));
}

// Without a buffer: *size = the text's byte count (no terminator). With one:
// *size holds its capacity in bytes; the text (cut to the capacity) comes back
// with its byte count, terminated when there is room. A number the catalogue
// does not hold gives an empty text and FALSE.
BOOL WINAPI DifmGetRealDataStr(HANDLE mapping, DWORD textId, void* buffer, DWORD* size)
{
    if (!size || !IsMapping(mapping))
        return FALSE;
    const char16_t* text =
        textId > 0 && textId <= 0xFFFF
            ? CatalogText(static_cast<uint16_t>(textId), static_cast<CatalogLanguage>(MappingValue(mapping) & 0xFFFF))
            : nullptr;
    DWORD bytes = text ? static_cast<DWORD>(Length16(text) * sizeof(wchar_t)) : 0;
    if (!buffer) {
        *size = bytes;
        return text != nullptr;
    }
    DWORD capacity = *size & ~1u;
    DWORD copied = bytes < capacity ? bytes : capacity;
    if (copied)
        memcpy(buffer, text, copied);
    if (copied + sizeof(wchar_t) <= capacity)
        static_cast<wchar_t*>(buffer)[copied / sizeof(wchar_t)] = 0;
    *size = copied;
    return text != nullptr;
}

BOOL WINAPI DifmUnMapper(int constant, HANDLE mapping)
{
    return constant == CatalogueId && IsMapping(mapping);
}

}  // extern "C"

static_assert(EntryPointMatches<DifmMapperFn>(DifmMapper), "DifmMapper");
static_assert(EntryPointMatches<DifmGetRealDataStrFn>(DifmGetRealDataStr), "DifmGetRealDataStr");
static_assert(EntryPointMatches<DifmUnMapperFn>(DifmUnMapper), "DifmUnMapper");
