// Reading installed program files: version resource, manifest, import table.
#include "installed_files.h"

#include <cstring>
#include <vector>

#include "unique_owners.h"

namespace {

std::string VersionString(std::vector<BYTE>& block, const char* name)
{
    std::string query = std::string("\\StringFileInfo\\040904B0\\") + name;
    char* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) || !value)
        return std::string();
    return std::string(value, strnlen(value, length));
}

bool ReadWholeFile(const std::string& path, std::vector<BYTE>* bytes)
{
    UniqueHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file)
        return false;
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > 64 * 1024 * 1024)
        return false;
    bytes->resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    return ReadFile(file.get(), bytes->data(), static_cast<DWORD>(bytes->size()), &read, nullptr) &&
           read == bytes->size();
}

// A PE image as file bytes: section table for turning addresses into offsets.
struct PeFile {
    const std::vector<BYTE>* bytes;
    const IMAGE_SECTION_HEADER* sections;
    WORD sectionCount;

    // The file offset of a relative virtual address, or 0 when no section holds it.
    size_t Offset(DWORD rva, size_t need) const
    {
        for (WORD i = 0; i < sectionCount; i++) {
            const IMAGE_SECTION_HEADER& s = sections[i];
            if (rva >= s.VirtualAddress && rva - s.VirtualAddress < s.SizeOfRawData) {
                size_t offset = s.PointerToRawData + (rva - s.VirtualAddress);
                return offset + need <= bytes->size() ? offset : 0;
            }
        }
        return 0;
    }
    template <typename T>
    const T* At(DWORD rva) const
    {
        size_t offset = Offset(rva, sizeof(T));
        return offset ? reinterpret_cast<const T*>(bytes->data() + offset) : nullptr;
    }
    const char* Text(DWORD rva) const
    {
        size_t offset = Offset(rva, 1);
        if (!offset || !memchr(bytes->data() + offset, 0, bytes->size() - offset))
            return nullptr;
        return reinterpret_cast<const char*>(bytes->data() + offset);
    }
};

}  // namespace

bool ReadVersionResource(const std::string& path, VersionResource* version)
{
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (!size)
        return false;
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoA(path.c_str(), 0, size, block.data()))
        return false;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length) || !fixed ||
        length < sizeof(*fixed) || fixed->dwSignature != VS_FFI_SIGNATURE)
        return false;
    version->fileVersionMS = fixed->dwFileVersionMS;
    version->fileVersionLS = fixed->dwFileVersionLS;
    version->productVersionMS = fixed->dwProductVersionMS;
    version->productVersionLS = fixed->dwProductVersionLS;
    version->productName = VersionString(block, "ProductName");
    version->fileDescription = VersionString(block, "FileDescription");
    version->fileVersion = VersionString(block, "FileVersion");
    version->originalFilename = VersionString(block, "OriginalFilename");
    return true;
}

bool ReadManifest(const std::string& path, std::string* text)
{
    UniqueModule module(LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (!module)
        return false;
    HRSRC resource = FindResourceA(module.get(), MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    HGLOBAL loaded = resource ? LoadResource(module.get(), resource) : nullptr;
    const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    if (!bytes)
        return false;
    text->assign(bytes, SizeofResource(module.get(), resource));
    return true;
}

bool ImportsFunction(const std::string& path, const char* library, const char* function)
{
    std::vector<BYTE> bytes;
    if (!ReadWholeFile(path, &bytes) || bytes.size() < sizeof(IMAGE_DOS_HEADER))
        return false;
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes.data());
    size_t ntOffset = static_cast<size_t>(dos->e_lfanew);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || ntOffset + sizeof(IMAGE_NT_HEADERS32) > bytes.size())
        return false;
    // The shipping programs are 32-bit: only that header form is read.
    const IMAGE_NT_HEADERS32* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(bytes.data() + ntOffset);
    if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC)
        return false;
    size_t sectionOffset = ntOffset + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) + nt->FileHeader.SizeOfOptionalHeader;
    WORD sectionCount = nt->FileHeader.NumberOfSections;
    if (sectionOffset + sectionCount * sizeof(IMAGE_SECTION_HEADER) > bytes.size())
        return false;
    PeFile pe = {&bytes, reinterpret_cast<const IMAGE_SECTION_HEADER*>(bytes.data() + sectionOffset), sectionCount};

    DWORD importRva = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    for (DWORD entry = importRva;; entry += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const IMAGE_IMPORT_DESCRIPTOR* descriptor = pe.At<IMAGE_IMPORT_DESCRIPTOR>(entry);
        if (!descriptor || !descriptor->Name)
            return false;
        const char* name = pe.Text(descriptor->Name);
        if (!name || _stricmp(name, library) != 0)
            continue;
        DWORD thunks = descriptor->OriginalFirstThunk ? descriptor->OriginalFirstThunk : descriptor->FirstThunk;
        for (DWORD at = thunks;; at += sizeof(IMAGE_THUNK_DATA32)) {
            const IMAGE_THUNK_DATA32* thunk = pe.At<IMAGE_THUNK_DATA32>(at);
            if (!thunk || !thunk->u1.AddressOfData)
                break;
            if (IMAGE_SNAP_BY_ORDINAL32(thunk->u1.Ordinal))
                continue;
            const char* imported = pe.Text(thunk->u1.AddressOfData + offsetof(IMAGE_IMPORT_BY_NAME, Name));
            if (imported && strcmp(imported, function) == 0)
                return true;
        }
    }
}
