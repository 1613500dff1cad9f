// A UTF-16 text of Windows as UTF-8, for logs, files and wire fields (Windows only).
#pragma once

#include <windows.h>

#include <string>

// The text up to its terminator in UTF-8; "" for an empty or unconvertible text.
inline std::string Utf8Of(const wchar_t* text)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return std::string();
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, nullptr, nullptr);
    out.resize(static_cast<size_t>(size - 1));
    return out;
}
