// One mapping of the message catalogue for reading a table of texts.
#include "catalogue_session.h"

#include "driver_libraries.h"
#include "fault_guard.h"

namespace {

// A text the catalogue reports larger than this is taken as unreadable.
constexpr DWORD LargestText = 1024 * 1024;

}  // namespace

bool OpenCatalogue(CatalogueSession& session)
{
    session = CatalogueSession{};
    UniqueModule library(LoadDriverLibrary(L"KR905DI.dll"));
    if (!library)
        return false;
    CatalogueEntryPoints entries;
    if (!BindCatalogueEntryPoints(library.get(), &entries))
        return false;
    HANDLE mapping = nullptr;
    if (!RunGuardedCall([&] { mapping = entries.DifmMapper(CatalogueId, CatalogueProduct); }) || !mapping)
        return false;
    session.library = std::move(library);
    session.entries = entries;
    session.mapping = mapping;
    return true;
}

bool CloseCatalogue(CatalogueSession& session)
{
    if (!session.library)
        return false;
    if (session.mapping != nullptr) {
        HANDLE mapping = session.mapping;
        RunGuardedCall([&] { session.entries.DifmUnMapper(CatalogueId, mapping); });
        session.mapping = nullptr;
    }
    return FreeLibrary(session.library.release()) != FALSE;
}

UniqueLocal ReadCatalogueText(const CatalogueSession& session, WORD textId, DWORD* textBytes)
{
    if (!session.library || session.mapping == nullptr)
        return UniqueLocal();
    DWORD size = 0;
    if (!RunGuardedCall([&] { session.entries.DifmGetRealDataStr(session.mapping, textId, nullptr, &size); }) ||
        size > LargestText)
        return UniqueLocal();
    // Room for the text, its terminator and an odd byte count; the last character
    // is written 0 after the read whatever the catalogue put there.
    DWORD capacity = size + 2;
    SIZE_T blockSize = (capacity + 1) / 2 * 2 + 2;
    UniqueLocal text = AllocateZeroed(blockSize);
    if (!text)
        return UniqueLocal();
    DWORD inOut = capacity;
    if (!RunGuardedCall([&] { session.entries.DifmGetRealDataStr(session.mapping, textId, text.get(), &inOut); }))
        return UniqueLocal();
    LocalAs<wchar_t>(text)[blockSize / 2 - 1] = 0;
    if (textBytes)
        *textBytes = inOut < size ? inOut : size;  // never more than was asked and read
    return text;
}
