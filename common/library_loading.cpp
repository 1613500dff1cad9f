// Library search and loading for every program of the system.
#include "library_loading.h"

#include <string>

namespace {

// Folder of a module (null: the program) with its trailing '\'; empty when it
// cannot be read.
std::wstring ModuleDirectory(HMODULE module)
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(module, &path[0], static_cast<DWORD>(path.size()));
        if (length == 0)
            return std::wstring();
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        if (path.size() >= 32768)
            return std::wstring();
        path.resize(path.size() * 2);
    }
    size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring SystemDirectory()
{
    wchar_t directory[MAX_PATH];
    UINT length = GetSystemDirectoryW(directory, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return std::wstring();
    return std::wstring(directory, length) + L'\\';
}

// A full path; its dependencies from its own folder and the system folder. Systems
// without the search flags refuse them: the path's folder then comes first.
HMODULE LoadFromPath(const std::wstring& path)
{
    HMODULE library =
        LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (library == nullptr && GetLastError() == ERROR_INVALID_PARAMETER)
        library = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    return library;
}

}  // namespace

void RestrictLibrarySearch()
{
    // Looked up by name: systems without it have no such search to narrow, and the
    // loads below name their folders themselves.
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD flags);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
    if (setDefault != nullptr)
        setDefault(LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Takes the current folder out of the search where the call above is missing.
    SetDllDirectoryW(L"");
}

HMODULE LoadSystemLibrary(const wchar_t* fileName)
{
    HMODULE library = LoadLibraryExW(fileName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (library != nullptr || GetLastError() != ERROR_INVALID_PARAMETER)
        return library;
    std::wstring directory = SystemDirectory();
    return directory.empty() ? nullptr : LoadLibraryExW((directory + fileName).c_str(), nullptr, 0);
}

HMODULE LoadDriverLibrary(const wchar_t* fileName, HMODULE besideModule)
{
    for (const std::wstring& directory : {ModuleDirectory(besideModule), SystemDirectory()}) {
        if (directory.empty())
            continue;
        HMODULE library = LoadFromPath(directory + fileName);
        if (library != nullptr)
            return library;
    }
    return nullptr;
}

HMODULE LoadResourceOnlyLibrary(const wchar_t* path)
{
    HMODULE library = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    // Systems that cannot map a library as an image of resources map it as a file.
    if (library == nullptr && GetLastError() == ERROR_INVALID_PARAMETER)
        library = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    return library;
}
