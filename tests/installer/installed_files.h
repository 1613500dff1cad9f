// What the installer's test reads from an installed program file without running
// it: its version resource, its manifest, its bitness and the functions it imports.
#pragma once

#include <windows.h>

#include <string>

struct VersionResource {
    DWORD fileVersionMS = 0;
    DWORD fileVersionLS = 0;
    DWORD productVersionMS = 0;
    DWORD productVersionLS = 0;
    std::string productName;
    std::string fileDescription;
    std::string fileVersion;
    std::string originalFilename;
};

// Reads the version resource back the way Explorer does (GetFileVersionInfo);
// strings from the US English, Unicode block.
bool ReadVersionResource(const std::string& path, VersionResource* version);
// The text of the program's manifest (resource 1 of type RT_MANIFEST).
bool ReadManifest(const std::string& path, std::string* text);
// The bitness of a PE image: 32 for a PE32 image of x86, 64 for a PE32+ image of
// x64; 0 with the reason in `error` for a file that is not one of these.
int ImageBits(const std::string& path, std::string* error);

enum class Import { Present, Absent, Unreadable };
// Whether the program (PE32 or PE32+) imports `function` by name from `library`
// (any case); Unreadable, with the reason in `error`, when its import table cannot
// be read.
Import ImportsFunction(const std::string& path, const char* library, const char* function, std::string* error);
