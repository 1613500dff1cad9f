// Reads many texts of the message catalogue (KR905DI.dll) under one mapping: the
// builders of menus, control texts and pop-up help load and map the catalogue
// once for a whole table. Texts read this way have no length limit.
#pragma once

#include <windows.h>

#include "driver_kit_binding.h"
#include "unique_owners.h"

struct CatalogueSession {
    UniqueModule library;
    CatalogueEntryPoints entries;
    HANDLE mapping;
};

// Loads the catalogue from the program's or the system directory and maps it.
// False (and nothing held) when the library, an entry point or the mapping is missing.
bool OpenCatalogue(CatalogueSession& session);

// Unmaps and unloads; returns whether the library was released.
bool CloseCatalogue(CatalogueSession& session);

// Reads one text, whatever its length, into a zeroed block that always ends with a
// terminator. An empty owner when the text cannot be read (the caller shows an
// empty text). textBytes, when given, receives the text's byte count.
UniqueLocal ReadCatalogueText(const CatalogueSession& session, WORD textId, DWORD* textBytes = nullptr);

// The text of a block from ReadCatalogueText, or an empty text.
inline const wchar_t* CatalogueTextOf(const UniqueLocal& text)
{
    return text ? LocalAs<const wchar_t>(text) : L"";
}
