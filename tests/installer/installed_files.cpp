// Reading installed program files: version resource, manifest, PE headers
// (PE32 and PE32+), import table.
#include "installed_files.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "unique_owners.h"

namespace {

// Reads facts out of a program file without running it, by two routes. Version strings and the
// manifest come through the Windows resource functions, while bitness and imports are worked out
// from the raw bytes. On the second route the whole file is read into a vector, the headers are
// checked and reduced to a PeHeaders, and a PeFile then turns the addresses in the import table
// into file offsets. PeFile and the pointers it returns point into that vector, which must neither
// be resized nor destroyed while they are in use.
std::string VersionString(std::vector<BYTE>& block, const char* name)
{
    // The hexadecimal part names the string table: language 0409, US English, and code page 04B0,
    // which is 1200, Unicode. A file with its strings only under another table yields empty
    // strings.
    std::string query = std::string("\\StringFileInfo\\040904B0\\") + name;
    char* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) || !value)
        return std::string();
    // The reported length can include the terminating null, so strnlen trims it while never
    // reading past the value.
    return std::string(value, strnlen(value, length));
}

bool ReadWholeFile(const std::string& path, std::vector<BYTE>* bytes)
{
    UniqueHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file)
        return false;
    LARGE_INTEGER size = {};
    // The 64 MB limit also keeps the size within the DWORD that ReadFile takes.
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > 64 * 1024 * 1024)
        return false;
    bytes->resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    // A short read counts as failure, so callers never parse a partly filled buffer.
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
            // The raw size is the limit, not the virtual size, because addresses in a section's
            // zero-filled tail have no bytes in the file. The subtraction comes after the
            // lower-bound test, so it cannot wrap.
            if (rva >= s.VirtualAddress && rva - s.VirtualAddress < s.SizeOfRawData) {
                // For a section at address 0x1000 stored at file offset 0x400, address 0x1234
                // gives 0x400 + 0x234 = 0x634.
                size_t offset = s.PointerToRawData + (rva - s.VirtualAddress);
                // The range must also end inside the file. Offset 0 can stand for failure because
                // the DOS header lies there, never anything looked up here.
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
        // A terminator must exist before the end of the file, so callers can use the result as an
        // ordinary C string.
        if (!offset || !memchr(bytes->data() + offset, 0, bytes->size() - offset))
            return nullptr;
        return reinterpret_cast<const char*>(bytes->data() + offset);
    }
};

// What the test reads from the headers, the same for both header forms.
struct PeHeaders {
    int bits = 0;
    DWORD importRva = 0;
    size_t sectionOffset = 0;
    WORD sectionCount = 0;
};

// printf into a string, for the reasons given back in `error`.
#if defined(__GNUC__)
#define PRINTED_FORMAT __attribute__((format(printf, 1, 2)))
#else
#define PRINTED_FORMAT
#endif

PRINTED_FORMAT std::string Printed(const char* format, ...)
{
    // Longer messages are cut to 199 characters, as vsnprintf always leaves room for the
    // terminator.
    char text[200];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    return text;
}

// The import directory's address from an optional header of type `Optional`
// (IMAGE_OPTIONAL_HEADER32 or IMAGE_OPTIONAL_HEADER64) at file offset `at`.
template <typename Optional>
bool ReadImportDirectory(const std::vector<BYTE>& bytes, size_t at, WORD declaredSize, DWORD* rva, std::string* error)
{
    // The bytes needed up to and including the import entry: 96 + 2 * 8 = 112 for PE32 and 112 + 2
    // * 8 = 128 for PE32+. Later directory entries are not required.
    const size_t need =
        offsetof(Optional, DataDirectory) + (IMAGE_DIRECTORY_ENTRY_IMPORT + 1) * sizeof(IMAGE_DATA_DIRECTORY);
    if (declaredSize < need || at + need > bytes.size()) {
        *error = "the optional header is cut short";
        return false;
    }
    Optional header = {};
    // Copying only the checked bytes leaves the rest of the structure zero, and memcpy makes no
    // demand on the alignment of the file offset.
    memcpy(&header, bytes.data() + at, need);
    // The import entry has index 1, so the header must declare at least two directory entries.
    if (header.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT) {
        *error = "the optional header has no import directory entry";
        return false;
    }
    *rva = header.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    return true;
}

// The headers of a PE32 image for x86 or a PE32+ image for x64; anything else,
// including a header form that does not go with its machine, is an error.
bool ReadHeaders(const std::vector<BYTE>& bytes, PeHeaders* headers, std::string* error)
{
    IMAGE_DOS_HEADER dos = {};
    if (bytes.size() < sizeof(dos)) {
        *error = "shorter than a DOS header";
        return false;
    }
    memcpy(&dos, bytes.data(), sizeof(dos));
    if (dos.e_magic != IMAGE_DOS_SIGNATURE) {
        *error = "no MZ signature";
        return false;
    }
    const size_t ntOffset = static_cast<DWORD>(dos.e_lfanew);
    // The optional header follows the 4-byte signature and the 20-byte file header: with the PE
    // header at 0x80 it starts at 0x98.
    const size_t optionalOffset = ntOffset + sizeof(DWORD) + sizeof(IMAGE_FILE_HEADER);
    DWORD signature = 0;
    IMAGE_FILE_HEADER file = {};
    WORD magic = 0;
    // The magic is the last of the three items copied below, so this one check covers the
    // signature and the file header as well.
    if (optionalOffset + sizeof(magic) > bytes.size()) {
        *error = "no PE header";
        return false;
    }
    memcpy(&signature, bytes.data() + ntOffset, sizeof(signature));
    memcpy(&file, bytes.data() + ntOffset + sizeof(signature), sizeof(file));
    memcpy(&magic, bytes.data() + optionalOffset, sizeof(magic));
    if (signature != IMAGE_NT_SIGNATURE) {
        *error = "no PE signature";
        return false;
    }
    bool read = false;
    // Magic and machine must agree, since the magic decides which structure layout is used to find
    // the import directory.
    if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC && file.Machine == IMAGE_FILE_MACHINE_I386) {
        headers->bits = 32;
        read = ReadImportDirectory<IMAGE_OPTIONAL_HEADER32>(bytes, optionalOffset, file.SizeOfOptionalHeader,
                                                            &headers->importRva, error);
    } else if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC && file.Machine == IMAGE_FILE_MACHINE_AMD64) {
        headers->bits = 64;
        read = ReadImportDirectory<IMAGE_OPTIONAL_HEADER64>(bytes, optionalOffset, file.SizeOfOptionalHeader,
                                                            &headers->importRva, error);
    } else {
        *error = Printed("machine %#x with optional header %#x: neither a PE32 image for x86 nor a PE32+ image "
                         "for x64",
                         file.Machine, magic);
    }
    if (!read)
        return false;
    // The section table starts after the declared size of the optional header, not after the size
    // of the structure: 0x98 + 0xE0 = 0x178 for a usual PE32 file.
    headers->sectionOffset = optionalOffset + file.SizeOfOptionalHeader;
    headers->sectionCount = file.NumberOfSections;
    // After this check, PeFile can index all sectionCount headers without testing the file size
    // again.
    if (headers->sectionOffset + headers->sectionCount * sizeof(IMAGE_SECTION_HEADER) > bytes.size()) {
        *error = "the section table is cut short";
        return false;
    }
    return true;
}

bool ReadImage(const std::string& path, std::vector<BYTE>* bytes, PeHeaders* headers, std::string* error)
{
    if (!ReadWholeFile(path, bytes)) {
        *error = Printed("cannot be read (error %lu)", GetLastError());
        return false;
    }
    return ReadHeaders(*bytes, headers, error);
}

}  // namespace

// The version is filled only after the fixed block has passed its checks, so a false return leaves
// it untouched. A missing string is no failure; its field just comes back empty.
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
    // The query "\\" asks for the root block, the fixed binary version numbers. Its length and
    // signature are tested before any field is used.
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
    // Mapped as a data file, the program runs no code and its imports are not resolved, and its
    // bitness need not match that of the test.
    UniqueModule module(LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (!module)
        return false;
    HRSRC resource = FindResourceA(module.get(), MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    HGLOBAL loaded = resource ? LoadResource(module.get(), resource) : nullptr;
    const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    if (!bytes)
        return false;
    // Resource data has no terminator, so the length comes from SizeofResource. The text is copied
    // because the mapping goes away when module is released.
    text->assign(bytes, SizeofResource(module.get(), resource));
    return true;
}

int ImageBits(const std::string& path, std::string* error)
{
    std::vector<BYTE> bytes;
    PeHeaders headers;
    return ReadImage(path, &bytes, &headers, error) ? headers.bits : 0;
}

Import ImportsFunction(const std::string& path, const char* library, const char* function, std::string* error)
{
    std::vector<BYTE> bytes;
    PeHeaders headers;
    if (!ReadImage(path, &bytes, &headers, error))
        return Import::Unreadable;
    // A zero address means that the image has no import table, a valid answer and not a read
    // error.
    if (!headers.importRva)
        return Import::Absent;
    PeFile pe = {&bytes, reinterpret_cast<const IMAGE_SECTION_HEADER*>(bytes.data() + headers.sectionOffset),
                 headers.sectionCount};
    // A thunk is a DWORD in PE32 and a ULONGLONG in PE32+, its ordinal flag the top bit.
    const size_t thunkSize = headers.bits == 64 ? sizeof(ULONGLONG) : sizeof(DWORD);
    const ULONGLONG ordinalFlag = headers.bits == 64 ? IMAGE_ORDINAL_FLAG64 : IMAGE_ORDINAL_FLAG32;
    // The descriptor array carries no count here: the loop ends at a descriptor with a zero Name,
    // or with Unreadable once it runs out of the sections.
    for (DWORD entry = headers.importRva;; entry += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const IMAGE_IMPORT_DESCRIPTOR* descriptor = pe.At<IMAGE_IMPORT_DESCRIPTOR>(entry);
        if (!descriptor) {
            *error = Printed("import descriptor at %#lx lies outside the sections", entry);
            return Import::Unreadable;
        }
        if (!descriptor->Name)
            return Import::Absent;
        const char* name = pe.Text(descriptor->Name);
        if (!name) {
            *error = Printed("import descriptor at %#lx: library name at %#lx unreadable", entry, descriptor->Name);
            return Import::Unreadable;
        }
        if (_stricmp(name, library) != 0)
            continue;
        // OriginalFirstThunk leads to the table of names. When it is zero there is no separate
        // table, and the array at FirstThunk holds the name references in the file.
        DWORD thunks = descriptor->OriginalFirstThunk ? descriptor->OriginalFirstThunk : descriptor->FirstThunk;
        for (DWORD at = thunks;; at += static_cast<DWORD>(thunkSize)) {
            size_t offset = pe.Offset(at, thunkSize);
            if (!offset) {
                *error = Printed("import thunk at %#lx lies outside the sections", at);
                return Import::Unreadable;
            }
            // Zeroed first because PE32 copies only 4 of the 8 bytes; on a little-endian machine
            // they land in the low half, and the upper half must be 0 for the tests below.
            ULONGLONG thunk = 0;
            memcpy(&thunk, bytes.data() + offset, thunkSize);
            // Leaves only this library's list; the outer loop goes on, so a second descriptor for
            // the same library is searched too.
            if (!thunk)
                break;
            // An import by ordinal has no name to compare, so it can never count as a match.
            if (thunk & ordinalFlag)
                continue;
            // The thunk points to a 2-byte hint followed by the name, so a thunk of 0x2345 has its
            // name at 0x2347.
            const char* imported = pe.Text(static_cast<DWORD>(thunk) + offsetof(IMAGE_IMPORT_BY_NAME, Name));
            if (!imported) {
                *error = Printed("import thunk at %#lx: name at %#llx unreadable", at, thunk);
                return Import::Unreadable;
            }
            // Exported function names are case-sensitive, so this comparison is exact, unlike the
            // one for the library name.
            if (strcmp(imported, function) == 0)
                return Import::Present;
        }
    }
}
