// The stub driver libraries append one line per call to the file named by the
// environment variable KR905_STUB_LOG, so that a test can follow what the monitor
// asked of them. Settings come from environment variables too.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

inline void StubLog(const char* format, ...)
{
    char path[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("KR905_STUB_LOG", path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    char line[512];
    va_list args;
    va_start(args, format);
    int size = vsnprintf(line, sizeof line - 2, format, args);
    va_end(args);
    if (size < 0)
        return;
    if (size > static_cast<int>(sizeof line) - 3)
        size = sizeof line - 3;
    line[size++] = '\n';
    // One append per line: the monitor's threads may log at the same time.
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, line, static_cast<DWORD>(size), &written, nullptr);
    CloseHandle(file);
}

// An integer setting; fallback when unset.
inline long StubSetting(const char* name, long fallback)
{
    char value[32];
    DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    if (length == 0 || length >= sizeof value)
        return fallback;
    return std::strtol(value, nullptr, 0);
}
