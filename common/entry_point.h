// An outside library's entry point, looked up by name and typed as the caller
// declares it (with WINAPI): GetProcAddress's FARPROC goes through void (*)(),
// which any function pointer may be cast from without a warning.
#pragma once

#include <windows.h>

template <typename Function>
Function BindEntryPoint(HMODULE module, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}
