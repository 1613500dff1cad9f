// The Win32 utilities that the simulators, the bench tools and the tests share:
// program folders and paths, UTF-8 and UTF-16 texts, whole files, hex text,
// errors as text, running a program with its output captured, and spooler
// printers. Nothing here checks anything: the test-only layer on top is
// tests/win32/test_support.h.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "unique_owners.h"

// ---- programs and paths --------------------------------------------------------

// The running program's full path, and its folder with the trailing backslash.
std::string ProgramPath();
std::string ProgramFolder();
// A path as Windows reads it: a Unix path (from the build) is taken on drive Z:.
std::string WindowsPathOf(const char* path);

// UTF-8 and UTF-16 texts.
std::wstring Wide(const std::string& utf8);
std::string Utf8(const wchar_t* text);

// ---- files and text --------------------------------------------------------------

// The whole content of a file (path in UTF-8 or UTF-16); "" when it cannot be read.
std::string ReadWholeFile(const std::wstring& path);
std::string ReadWholeFile(const std::string& path);
// Bytes as lower-case hex pairs with a space between them ("40 00 1b").
std::string Hex(const uint8_t* bytes, size_t count);
bool Contains(const std::string& text, const std::string& part);

// For functions that report failure through a text: sets *error (when given) to
// `message`, or to "<what> failed with error <code>", and gives false.
bool Fail(std::string* error, const std::string& message);
bool Fail(std::string* error, const std::string& what, DWORD code);

// ---- running programs ------------------------------------------------------------

// An inheritable handle on NUL, for the standard handles of a child that must not
// hold the caller's own output (a caller read through a pipe would not be seen
// to end while a child keeps it).
UniqueHandle InheritableNul();

struct ProgramRun {
    bool started = false;
    bool ended = false;
    DWORD exitCode = 0xFFFFFFFF;
    std::string out;
    std::string err;
};

// Runs a program (a Unix path is taken on drive Z:) with its output in files and
// waits up to `limitMs` for it (then ends it). Arguments are UTF-8, each passed in
// quotes; `environment`: extra "NAME=value" entries over the caller's environment.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments, DWORD limitMs,
                      const std::vector<std::string>& environment = {});

// ---- spooler printers ----------------------------------------------------------

// A local printer of the spooler on `port` (LPT1: when none is given) whose
// driver is `driver`, installed if need be from an empty driver file (the
// spooler only keeps the name). A printer that exists already counts as added.
bool AddSpoolerPrinter(const wchar_t* printer, const wchar_t* driver, std::string* error,
                       const wchar_t* port = L"LPT1:");
// Deletes the printer (if present) and the driver (if no printer uses it); false
// when the printer is there and could not be deleted.
bool DeleteSpoolerPrinter(const wchar_t* printer, const wchar_t* driver);
