// Small owners of Windows handles for the device access: each closes its handle
// when it goes out of scope, so every path of an operation releases what it took.
#pragma once

#include <windows.h>

#include <setupapi.h>

// A kernel handle (device, event). Null and INVALID_HANDLE_VALUE mean none.
struct HandleHolder {
    HANDLE handle = nullptr;
    HandleHolder() = default;
    explicit HandleHolder(HANDLE h) : handle(h) {}
    HandleHolder(const HandleHolder&) = delete;
    HandleHolder& operator=(const HandleHolder&) = delete;
    ~HandleHolder() { Close(); }
    bool IsValid() const { return handle && handle != INVALID_HANDLE_VALUE; }
    // Gives the handle up to the caller, who closes it.
    HANDLE Release()
    {
        HANDLE h = handle;
        handle = nullptr;
        return h;
    }
    void Close()
    {
        if (IsValid())
            CloseHandle(handle);
        handle = nullptr;
    }
};

// An opened registry key.
struct KeyHolder {
    HKEY key = nullptr;
    KeyHolder() = default;
    KeyHolder(const KeyHolder&) = delete;
    KeyHolder& operator=(const KeyHolder&) = delete;
    ~KeyHolder() { Close(); }
    void Close()
    {
        if (key)
            RegCloseKey(key);
        key = nullptr;
    }
};

// A device information set of device setup.
struct DeviceInfoSetHolder {
    HDEVINFO set = INVALID_HANDLE_VALUE;
    explicit DeviceInfoSetHolder(HDEVINFO s) : set(s) {}
    DeviceInfoSetHolder(const DeviceInfoSetHolder&) = delete;
    DeviceInfoSetHolder& operator=(const DeviceInfoSetHolder&) = delete;
    ~DeviceInfoSetHolder()
    {
        if (set != INVALID_HANDLE_VALUE)
            SetupDiDestroyDeviceInfoList(set);
    }
};

// A zero-filled block from the process heap (LocalAlloc).
struct LocalBlock {
    void* block = nullptr;
    explicit LocalBlock(SIZE_T size) : block(LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, size)) {}
    LocalBlock(const LocalBlock&) = delete;
    LocalBlock& operator=(const LocalBlock&) = delete;
    ~LocalBlock()
    {
        if (block)
            LocalFree(block);
    }
    template <typename T>
    T* As() const { return static_cast<T*>(block); }
};
