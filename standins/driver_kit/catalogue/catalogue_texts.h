// The message catalogue's texts: every text the monitor shows, by number, in
// English and German. Patterns are wsprintfW formats whose arguments the
// monitor fixes (see the table). Plain C++.
#pragma once

#include <cstddef>
#include <cstdint>

enum CatalogLanguage : uint8_t {
    CatalogEnglish = 0,
    CatalogGerman = 1,
    CatalogLanguageCount
};

struct CatalogEntry {
    uint16_t id;
    const char* arguments;  // the pattern's conversions in order ("u", "uu", "d"); "" for plain text
    const char16_t* texts[CatalogLanguageCount];
};

// The catalogue's language for a Windows UI language id (German for any German
// variant, English otherwise).
CatalogLanguage LanguageForUiLanguage(uint16_t languageId);

// The text of `id`, or null when the catalogue holds none.
const char16_t* CatalogText(uint16_t id, CatalogLanguage language);

// Every entry, for tests.
const CatalogEntry* CatalogEntries(size_t* count);
