// Catalogue lookup: the catalogue library is loaded, mapped, read and released for
// every text; nothing is cached.
#include "catalog_text.h"

#include <algorithm>
#include <cstring>

#include "catalogue_session.h"

bool GetCatalogText(WORD number, wchar_t* destination, int limitBytes)
{
    if (destination == nullptr || limitBytes < 0)
        return false;
    CatalogueSession session;
    if (!OpenCatalogue(session))
        return false;
    DWORD textBytes = 0;
    UniqueLocal text = ReadCatalogueText(session, number, &textBytes);
    if (text) {
        size_t bytes = std::min<size_t>(textBytes, static_cast<size_t>(limitBytes));
        std::memset(destination, 0, static_cast<size_t>(limitBytes) + 2);
        std::memcpy(destination, text.get(), bytes);
    }
    return CloseCatalogue(session) && text;
}
