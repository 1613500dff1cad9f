#include "bench_spooler.h"

#include <windows.h>

#include <winspool.h>

#include "win32_utility.h"
#include "unique_owners.h"

namespace {

// Holds a name at most once, compared without case. An entry is made only after AddPrinterW has
// succeeded.
std::vector<BenchSpoolerPrinter> definedPrinters;
// A driver that DriverInstalled finds beforehand is not entered, and ReleaseDriver then leaves it
// alone.
std::vector<std::wstring> installedDrivers;

const wchar_t kStartFlagValue[] = L"APUI_DWSTMONSTARTFLAG";
// The driver's files: one empty file. The spooler under test only reads the
// driver's name; nothing loads the file.
const wchar_t kDriverFile[] = L"kr905bench_driver.dll";

// The invariant locale makes the result independent of the user's language settings.
bool SameText(const std::wstring& a, const std::wstring& b)
{
    return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) == CSTR_EQUAL;
}

bool DriverInstalled(const std::wstring& driver)
{
    DWORD needed = 0, count = 0;
    // The first call has no buffer and only asks for the size. A size of 0 means that there is
    // nothing to list, which counts as not installed.
    EnumPrinterDriversW(nullptr, nullptr, 1, nullptr, 0, &needed, &count);
    if (!needed)
        return false;
    std::vector<BYTE> buffer(needed);
    if (!EnumPrinterDriversW(nullptr, nullptr, 1, buffer.data(), needed, &needed, &count))
        return false;
    // The names lie in the same buffer behind the array, so the entries are valid only as long as
    // the buffer is.
    const DRIVER_INFO_1W* info = reinterpret_cast<const DRIVER_INFO_1W*>(buffer.data());
    for (DWORD i = 0; i < count; i++)
        if (info[i].pName && SameText(info[i].pName, driver))
            return true;
    return false;
}

bool InstallDriver(const std::wstring& driver, std::string* error)
{
    if (DriverInstalled(driver))
        return true;
    wchar_t directory[MAX_PATH] = {};
    DWORD needed = 0;
    // The size is wanted in bytes, not characters: 260 wide characters are 520 bytes.
    if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(directory), sizeof(directory),
                                    &needed))
        return Fail(error, "GetPrinterDriverDirectoryW", GetLastError());
    std::wstring file = std::wstring(directory) + L"\\" + kDriverFile;
    // OPEN_ALWAYS keeps a file left from before and creates an empty one otherwise.
    UniqueHandle handle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr));
    if (!handle)
        return Fail(error, "creating the driver file", GetLastError());
    // Opened without sharing, so it must be closed before the spooler reads it in
    // AddPrinterDriverW.
    handle.reset();

    DRIVER_INFO_3W info = {};
    info.cVersion = 3;
    info.pName = const_cast<wchar_t*>(driver.c_str());
    info.pDriverPath = const_cast<wchar_t*>(kDriverFile);
    info.pDataFile = const_cast<wchar_t*>(kDriverFile);
    info.pConfigFile = const_cast<wchar_t*>(kDriverFile);
    if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<BYTE*>(&info)) &&
        GetLastError() != ERROR_PRINTER_DRIVER_ALREADY_INSTALLED)
        return Fail(error, "AddPrinterDriverW", GetLastError());
    installedDrivers.push_back(driver);
    return true;
}

// With mustExist false, a printer that cannot be opened counts as nothing to delete and the call
// succeeds.
bool DeletePrinterNamed(const std::wstring& name, bool mustExist, std::string* error)
{
    // Deleting needs more than the default access, so full access is asked for when opening.
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    UniquePrinter printer;
    if (!OpenPrinterW(const_cast<wchar_t*>(name.c_str()), printer.put(), &defaults)) {
        printer.reset();
        return mustExist ? Fail(error, "OpenPrinterW", GetLastError()) : true;
    }
    if (!DeletePrinter(printer.get()))
        return Fail(error, "DeletePrinter", GetLastError());
    return true;
}

// The driver goes when the bench installed it and none of its printers uses it.
bool ReleaseDriver(const std::wstring& driver, std::string* error)
{
    // The caller must take its printer out of definedPrinters first; otherwise that entry would
    // keep the driver here.
    for (const BenchSpoolerPrinter& p : definedPrinters)
        if (SameText(p.driver, driver))
            return true;
    for (size_t i = 0; i < installedDrivers.size(); i++) {
        if (!SameText(installedDrivers[i], driver))
            continue;
        installedDrivers.erase(installedDrivers.begin() + static_cast<long>(i));
        if (!DeletePrinterDriverW(nullptr, nullptr, const_cast<wchar_t*>(driver.c_str())))
            return Fail(error, "DeletePrinterDriverW", GetLastError());
        return true;
    }
    return true;
}

// Changes the list only, not the spooler; an unknown name is ignored.
void Forget(const std::wstring& name)
{
    for (size_t i = 0; i < definedPrinters.size(); i++)
        if (SameText(definedPrinters[i].name, name)) {
            definedPrinters.erase(definedPrinters.begin() + static_cast<long>(i));
            return;
        }
}

}  // namespace

bool AddBenchSpoolerPrinter(const BenchSpoolerPrinter& printer, std::string* error)
{
    if (printer.name.empty() || printer.port.empty() || printer.driver.empty()) {
        *error = "a spooler printer needs a name, a port and a driver name";
        return false;
    }
    // AddPrinterW accepts only a driver the spooler knows, so this comes first.
    if (!InstallDriver(printer.driver, error))
        return false;
    // The spooler keeps a printer of this name from an earlier definition: replace it.
    if (!DeletePrinterNamed(printer.name, false, error))
        return false;
    Forget(printer.name);

    PRINTER_INFO_2W info = {};
    info.pPrinterName = const_cast<wchar_t*>(printer.name.c_str());
    info.pPortName = const_cast<wchar_t*>(printer.port.c_str());
    info.pDriverName = const_cast<wchar_t*>(printer.driver.c_str());
    info.pPrintProcessor = const_cast<wchar_t*>(L"WinPrint");
    info.pDatatype = const_cast<wchar_t*>(L"RAW");
    info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
    UniquePrinter added(AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info)));
    if (!added)
        return Fail(error, "AddPrinterW", GetLastError());
    // Recorded before the start flag is written: if that fails, the printer exists all the same
    // and can still be removed by the bench.
    definedPrinters.push_back(printer);
    if (printer.hasStartFlag) {
        DWORD value = printer.startFlag;
        // SetPrinterDataW returns its error code directly, so GetLastError is not used here.
        DWORD status = SetPrinterDataW(added.get(), const_cast<wchar_t*>(kStartFlagValue), REG_DWORD,
                                       reinterpret_cast<BYTE*>(&value), sizeof(value));
        if (status != ERROR_SUCCESS)
            return Fail(error, "SetPrinterDataW", status);
    }
    return true;
}

bool RemoveBenchSpoolerPrinter(const std::wstring& name, std::string* error)
{
    // Copied before Forget erases the entry. It stays empty for a printer the bench did not
    // define; such a printer is deleted, but no driver is touched.
    std::wstring driver;
    for (const BenchSpoolerPrinter& p : definedPrinters)
        if (SameText(p.name, name))
            driver = p.driver;
    if (!DeletePrinterNamed(name, true, error))
        return false;
    Forget(name);
    return driver.empty() || ReleaseDriver(driver, error);
}

bool RemoveAllBenchSpoolerPrinters(std::string* error)
{
    bool clean = true;
    while (!definedPrinters.empty()) {
        BenchSpoolerPrinter printer = definedPrinters.back();
        // Popped before the deletion, so the loop ends even if every deletion fails, and
        // ReleaseDriver no longer counts this printer. Of two printers sharing a driver, the
        // second one releases it.
        definedPrinters.pop_back();
        std::string step;
        if (!DeletePrinterNamed(printer.name, false, &step) || !ReleaseDriver(printer.driver, &step)) {
            clean = false;
            *error = step;
        }
    }
    while (!installedDrivers.empty()) {
        std::string step;
        if (!ReleaseDriver(installedDrivers.back(), &step)) {
            clean = false;
            *error = step;
        }
    }
    return clean;
}

// Refers to the live list: adding or removing a printer can invalidate it, so it is to be read
// before the next change.
const std::vector<BenchSpoolerPrinter>& BenchSpoolerPrinters()
{
    return definedPrinters;
}
