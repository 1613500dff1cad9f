#include "win32_utility.h"

#include <winspool.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "utf8_text.h"

// ---- programs and paths --------------------------------------------------------

std::string ProgramPath()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

std::string ProgramFolder()
{
    std::string path = ProgramPath();
    return path.substr(0, path.rfind('\\') + 1);
}

std::string WindowsPathOf(const char* path)
{
    std::string out = path;
    if (!out.empty() && out[0] == '/')
        out = "Z:" + out;
    for (char& c : out)
        if (c == '/')
            c = '\\';
    return out;
}

std::wstring Wide(const std::string& utf8)
{
    int size = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring out(static_cast<size_t>(size > 0 ? size : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &out[0], size);
    out.resize(wcslen(out.c_str()));
    return out;
}

std::string Utf8(const wchar_t* text)
{
    return Utf8Of(text);
}

// ---- files and text --------------------------------------------------------------

std::string ReadWholeFile(const std::string& path)
{
    return ReadWholeFile(Wide(path));
}

std::string ReadWholeFile(const std::wstring& path)
{
    std::string text;
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file)
        return text;
    char buffer[4096];
    DWORD count = 0;
    while (ReadFile(file.get(), buffer, sizeof(buffer), &count, nullptr) && count)
        text.append(buffer, count);
    return text;
}

std::string Hex(const uint8_t* bytes, size_t count)
{
    std::string text;
    char two[4];
    for (size_t i = 0; i < count; i++) {
        snprintf(two, sizeof(two), i ? " %02x" : "%02x", bytes[i]);
        text += two;
    }
    return text;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

bool Fail(std::string* error, const std::string& message)
{
    if (error)
        *error = message;
    return false;
}

bool Fail(std::string* error, const std::string& what, DWORD code)
{
    return Fail(error, what + " failed with error " + std::to_string(code));
}

// ---- running programs ------------------------------------------------------------

UniqueHandle InheritableNul()
{
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    return UniqueHandle(CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                    OPEN_EXISTING, 0, nullptr));
}

namespace {

UniqueHandle InheritableFile(const std::string& path)
{
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    return UniqueHandle(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr));
}

// The caller's environment block with `extra` entries put first (they win).
std::vector<char> EnvironmentWith(const std::vector<std::string>& extra)
{
    std::vector<char> block;
    for (const std::string& entry : extra)
        block.insert(block.end(), entry.c_str(), entry.c_str() + entry.size() + 1);
    char* current = GetEnvironmentStringsA();
    for (const char* p = current; p && *p; p += strlen(p) + 1) {
        std::string entry = p;
        bool replaced = false;
        for (const std::string& e : extra)
            replaced = replaced || _strnicmp(e.c_str(), p, e.find('=') + 1) == 0;
        if (!replaced)
            block.insert(block.end(), p, p + entry.size() + 1);
    }
    if (current)
        FreeEnvironmentStringsA(current);
    block.push_back('\0');
    return block;
}

}  // namespace

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments, DWORD limitMs,
                      const std::vector<std::string>& environment)
{
    static LONG serial = 0;
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    std::string stem = std::string(temp) + "kr905_run_" + std::to_string(GetCurrentProcessId()) + "_" +
                       std::to_string(InterlockedIncrement(&serial));
    std::string outPath = stem + ".out", errPath = stem + ".err";
    std::string windowsProgram = WindowsPathOf(program.c_str());
    std::string line = "\"" + windowsProgram + "\"";
    for (const std::string& argument : arguments)
        line += " \"" + argument + "\"";
    std::wstring wideLine = Wide(line);
    std::vector<wchar_t> text(wideLine.begin(), wideLine.end());
    text.push_back(L'\0');
    std::vector<char> block = EnvironmentWith(environment);

    ProgramRun run;
    {
        UniqueHandle out = InheritableFile(outPath), err = InheritableFile(errPath);
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = out.get();
        startup.hStdError = err.get();
        PROCESS_INFORMATION process = {};
        run.started =
            out && err &&
            CreateProcessW(Wide(windowsProgram).c_str(), text.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                           environment.empty() ? nullptr : block.data(), nullptr, &startup, &process);
        if (run.started) {
            UniqueHandle processHandle(process.hProcess), threadHandle(process.hThread);
            run.ended = WaitForSingleObject(process.hProcess, limitMs) == WAIT_OBJECT_0;
            if (!run.ended) {
                TerminateProcess(process.hProcess, 255);
                WaitForSingleObject(process.hProcess, 5000);
            }
            GetExitCodeProcess(process.hProcess, &run.exitCode);
        }
    }
    run.out = ReadWholeFile(outPath);
    run.err = ReadWholeFile(errPath);
    DeleteFileA(outPath.c_str());
    DeleteFileA(errPath.c_str());
    return run;
}

// ---- spooler printers ----------------------------------------------------------

bool AddSpoolerPrinter(const wchar_t* printer, const wchar_t* driver, std::string* error, const wchar_t* port)
{
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    std::wstring driverFile = Wide(std::string(temp) + "kr905test.drv");
    {
        UniqueHandle file(CreateFileW(driverFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        DWORD written = 0;
        if (!file || !WriteFile(file.get(), "KR905", 5, &written, nullptr))
            return Fail(error, "writing the driver file", GetLastError());
    }
    DRIVER_INFO_3W info = {};
    info.cVersion = 3;
    info.pName = const_cast<wchar_t*>(driver);
    info.pDriverPath = info.pDataFile = info.pConfigFile = const_cast<wchar_t*>(driverFile.c_str());
    SetLastError(ERROR_SUCCESS);
    if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<BYTE*>(&info)) &&
        GetLastError() != ERROR_PRINTER_DRIVER_ALREADY_INSTALLED)
        return Fail(error, "AddPrinterDriverW(" + Utf8(driver) + ")", GetLastError());
    PRINTER_INFO_2W p = {};
    p.pPrinterName = const_cast<wchar_t*>(printer);
    p.pPortName = const_cast<wchar_t*>(port);
    p.pDriverName = const_cast<wchar_t*>(driver);
    p.pPrintProcessor = const_cast<wchar_t*>(L"WinPrint");
    p.pDatatype = const_cast<wchar_t*>(L"RAW");
    UniquePrinter added(AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&p)));
    if (!added && GetLastError() != ERROR_PRINTER_ALREADY_EXISTS)
        return Fail(error, "AddPrinterW(" + Utf8(printer) + ")", GetLastError());
    return true;
}

bool DeleteSpoolerPrinter(const wchar_t* printer, const wchar_t* driver)
{
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    UniquePrinter handle;
    bool deleted = !OpenPrinterW(const_cast<wchar_t*>(printer), handle.put(), &defaults) || DeletePrinter(handle.get());
    handle.reset();
    DeletePrinterDriverW(nullptr, nullptr, const_cast<wchar_t*>(driver));
    return deleted;
}
