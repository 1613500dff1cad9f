// What the installer's test reads from an installed program file without running
// it: its version resource, its manifest and the functions it imports.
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
// True when the program imports `function` by name from `library` (any case).
bool ImportsFunction(const std::string& path, const char* library, const char* function);
