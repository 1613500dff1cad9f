// GetDriverFilePath: the folder of the printer's driver file as the spooler
// names it, without a trailing backslash. The monitor finds the resource library
// and the help file there.
#include "analyzer_library.h"

#include <winspool.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "unique_owners.h"

namespace {

// Fetches the spooler's level 2 driver record and cuts the file name off its driver path. The
// folder is written only on success, so a false result leaves it untouched.
bool DriverFolder(const wchar_t* printerName, std::wstring* folder)
{
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ACCESS_USE};
    UniquePrinter printer;
    if (!OpenPrinterW(const_cast<wchar_t*>(printerName), printer.put(), &defaults))
        return false;
    DWORD needed = 0;
    // With no buffer this call is expected to fail; only the size it leaves in needed counts.
    GetPrinterDriverW(printer.get(), nullptr, 2, nullptr, 0, &needed);
    if (needed == 0)
        return false;
    std::vector<BYTE> data(needed);
    if (!GetPrinterDriverW(printer.get(), nullptr, 2, data.data(), needed, &needed))
        return false;
    // The record's strings lie in the same buffer, so data must outlive info.
    const DRIVER_INFO_2W* info = reinterpret_cast<const DRIVER_INFO_2W*>(data.data());
    if (!info->pDriverPath)
        return false;
    const wchar_t* slash = wcsrchr(info->pDriverPath, L'\\');
    if (!slash || slash == info->pDriverPath)
        return false;
    folder->assign(info->pDriverPath, static_cast<size_t>(slash - info->pDriverPath));
    while (folder->size() > 3 && folder->back() == L'\\')  // "C:\" keeps its backslash
        folder->pop_back();
    return true;
}

}  // namespace

BOOL WINAPI GetDriverFilePath(const wchar_t* printerName, wchar_t* buffer, DWORD capacity, DWORD* size)
{
    if (!printerName || !*printerName || !size)
        return FALSE;
    std::wstring folder;
    if (!DriverFolder(printerName, &folder))
        return FALSE;
    // Counted in bytes with the terminator: a 10-character folder gives 22. Stored before the
    // buffer checks, so a caller passing null and capacity 0, or too small a buffer, still learns
    // the size.
    DWORD bytes = static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t));
    *size = bytes;
    if (!buffer)
        return capacity == 0 ? TRUE : FALSE;
    if (capacity < bytes) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    memcpy(buffer, folder.c_str(), bytes);
    return TRUE;
}
