// Owners of Windows resources: one move-only template, one traits record per kind
// of resource. An owner releases what it holds when it goes out of scope, so every
// path of an operation gives back what it took; it cannot be copied, so nothing is
// released twice. Every owner type of the tree is defined here and nowhere else.
//
//   UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
//   if (!event) return 0;
//   WaitForSingleObject(event.get(), 1000);
//
//   UniqueKey key;
//   RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, key.put());
//
//   auto restore = ScopeExit([&] { SetCursor(old); });
//
// The scope guard is plain C++ and serves the native build of the portable code
// too; the owners of Windows resources exist in Windows builds only.
#pragma once

#include <utility>

#if defined(_WIN32)
#include <winsock2.h>  // before windows.h, which would otherwise bring the old winsock.h
#include <windows.h>

#include <commctrl.h>
#include <setupapi.h>
#include <winspool.h>

// Owns one value of Traits::Type; Traits gives the empty value, the test for a
// usable value and the release function.
template <typename Traits>
class UniqueAny {
public:
    using Type = typename Traits::Type;

    UniqueAny() noexcept = default;
    explicit UniqueAny(Type value) noexcept : value_(value) {}
    UniqueAny(UniqueAny&& other) noexcept : value_(other.release()) {}
    UniqueAny& operator=(UniqueAny&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueAny(const UniqueAny&) = delete;
    UniqueAny& operator=(const UniqueAny&) = delete;
    ~UniqueAny() { reset(); }

    // True when the owner holds a usable value.
    explicit operator bool() const noexcept { return Traits::IsValid(value_); }
    bool IsValid() const noexcept { return Traits::IsValid(value_); }
    Type get() const noexcept { return value_; }

    // Releases the value held (if usable) and takes the new one.
    void reset(Type value = Traits::Empty()) noexcept
    {
        Type old = value_;
        value_ = value;
        if (Traits::IsValid(old))
            Traits::Close(old);
    }
    // Gives the value up to the caller, who releases it.
    [[nodiscard]] Type release() noexcept
    {
        Type value = value_;
        value_ = Traits::Empty();
        return value;
    }
    // Releases the value held and gives the address of the empty slot, for
    // functions that return a resource through an out parameter.
    Type* put() noexcept
    {
        reset();
        return &value_;
    }

private:
    Type value_ = Traits::Empty();
};

namespace owner_traits {

// Kernel handles: both null and INVALID_HANDLE_VALUE mean none, because the
// platform uses either depending on the function that made the handle.
struct Handle {
    using Type = HANDLE;
    static Type Empty() noexcept { return nullptr; }
    static bool IsValid(Type h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(Type h) noexcept { CloseHandle(h); }
};

struct Key {
    using Type = HKEY;
    static Type Empty() noexcept { return nullptr; }
    static bool IsValid(Type k) noexcept { return k != nullptr; }
    static void Close(Type k) noexcept { RegCloseKey(k); }
};

struct Service {
    using Type = SC_HANDLE;
    static Type Empty() noexcept { return nullptr; }
    static bool IsValid(Type s) noexcept { return s != nullptr; }
    static void Close(Type s) noexcept { CloseServiceHandle(s); }
};

// An event log source of RegisterEventSource.
struct EventSource {
    using Type = HANDLE;
    static Type Empty() noexcept { return nullptr; }
    static bool IsValid(Type s) noexcept { return s != nullptr; }
    static void Close(Type s) noexcept { DeregisterEventSource(s); }
};

// An event log opened for reading (OpenEventLog).
struct EventLog {
    using Type = HANDLE;
    static Type Empty() noexcept { return nullptr; }
    static bool IsValid(Type l) noexcept { return l != nullptr; }
    static void Close(Type l) noexcept { CloseEventLog(l); }
};

struct Printer {
    using Type = HANDLE;
    static Type Empty() noexcept { return nullptr; }
    static bool IsValid(Type p) noexcept { return p != nullptr; }
    static void Close(Type p) noexcept { ClosePrinter(p); }
};

// A device information set of device setup.
struct DeviceInfoSet {
    using Type = HDEVINFO;
    static Type Empty() noexcept { return INVALID_HANDLE_VALUE; }
    static bool IsValid(Type s) noexcept { return s != nullptr && s != INVALID_HANDLE_VALUE; }
    static void Close(Type s) noexcept { SetupDiDestroyDeviceInfoList(s); }
};

struct Module {
    using Type = HMODULE;
    static Type Empty() noexcept { return nullptr; }
    static bool IsValid(Type m) noexcept { return m != nullptr; }
    static void Close(Type m) noexcept { FreeLibrary(m); }
};

// Blocks of LocalAlloc (the process heap, zero-filled where asked).
struct Local {
    using Type = void*;
    static Type Empty() noexcept { return nullptr; }
    static bool IsValid(Type p) noexcept { return p != nullptr; }
    static void Close(Type p) noexcept { LocalFree(p); }
};

struct Heap {
    using Type = void*;
    static Type Empty() noexcept { return nullptr; }
    static bool IsValid(Type p) noexcept { return p != nullptr; }
    static void Close(Type p) noexcept { HeapFree(GetProcessHeap(), 0, p); }
};

// Pens, brushes, fonts and bitmaps.
struct GdiObject {
    using Type = HGDIOBJ;
    static Type Empty() noexcept { return nullptr; }
    static bool IsValid(Type o) noexcept { return o != nullptr; }
    static void Close(Type o) noexcept { DeleteObject(o); }
};

struct Icon {
    using Type = HICON;
    static Type Empty() noexcept { return nullptr; }
    static bool IsValid(Type i) noexcept { return i != nullptr; }
    static void Close(Type i) noexcept { DestroyIcon(i); }
};

struct Menu {
    using Type = HMENU;
    static Type Empty() noexcept { return nullptr; }
    static bool IsValid(Type m) noexcept { return m != nullptr; }
    static void Close(Type m) noexcept { DestroyMenu(m); }
};

// An image list of the common controls (the caller links comctl32).
struct ImageList {
    using Type = HIMAGELIST;
    static Type Empty() noexcept { return nullptr; }
    static bool IsValid(Type l) noexcept { return l != nullptr; }
    static void Close(Type l) noexcept { ImageList_Destroy(l); }
};

// A memory device context of CreateCompatibleDC.
struct MemoryDc {
    using Type = HDC;
    static Type Empty() noexcept { return nullptr; }
    static bool IsValid(Type dc) noexcept { return dc != nullptr; }
    static void Close(Type dc) noexcept { DeleteDC(dc); }
};

// Sockets of winsock (the caller links ws2_32).
struct Socket {
    using Type = SOCKET;
    static Type Empty() noexcept { return INVALID_SOCKET; }
    static bool IsValid(Type s) noexcept { return s != INVALID_SOCKET; }
    static void Close(Type s) noexcept { closesocket(s); }
};

// A view of a file mapping (MapViewOfFile).
struct MappedView {
    using Type = void*;
    static Type Empty() noexcept { return nullptr; }
    static bool IsValid(Type v) noexcept { return v != nullptr; }
    static void Close(Type v) noexcept { UnmapViewOfFile(v); }
};

}  // namespace owner_traits

using UniqueHandle = UniqueAny<owner_traits::Handle>;
using UniqueKey = UniqueAny<owner_traits::Key>;
using UniqueService = UniqueAny<owner_traits::Service>;
using UniqueEventSource = UniqueAny<owner_traits::EventSource>;
using UniqueEventLog = UniqueAny<owner_traits::EventLog>;
using UniquePrinter = UniqueAny<owner_traits::Printer>;
using UniqueDeviceInfoSet = UniqueAny<owner_traits::DeviceInfoSet>;
using UniqueModule = UniqueAny<owner_traits::Module>;
using UniqueLocal = UniqueAny<owner_traits::Local>;
using UniqueHeap = UniqueAny<owner_traits::Heap>;
using UniqueGdiObject = UniqueAny<owner_traits::GdiObject>;
using UniqueIcon = UniqueAny<owner_traits::Icon>;
using UniqueMenu = UniqueAny<owner_traits::Menu>;
using UniqueImageList = UniqueAny<owner_traits::ImageList>;
using UniqueMemoryDc = UniqueAny<owner_traits::MemoryDc>;
using UniqueSocket = UniqueAny<owner_traits::Socket>;
using UniqueMappedView = UniqueAny<owner_traits::MappedView>;

// A zero-filled LocalAlloc block of the given size, typed for reading.
inline UniqueLocal AllocateZeroed(SIZE_T size) noexcept
{
    return UniqueLocal(LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, size));
}
template <typename T>
T* LocalAs(const UniqueLocal& block) noexcept
{
    return static_cast<T*>(block.get());
}

// Holds a critical section entered for the life of the guard.
class CriticalSectionLock {
public:
    explicit CriticalSectionLock(CRITICAL_SECTION& section) noexcept : section_(&section)
    {
        EnterCriticalSection(section_);
    }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;
    ~CriticalSectionLock() { LeaveCriticalSection(section_); }

private:
    CRITICAL_SECTION* section_;
};
#endif  // _WIN32

// Runs a function when it goes out of scope, unless dismissed.
template <typename Function>
class ScopeGuard {
public:
    explicit ScopeGuard(Function function) noexcept : function_(std::move(function)) {}
    ScopeGuard(ScopeGuard&& other) noexcept : function_(std::move(other.function_)), armed_(other.armed_)
    {
        other.armed_ = false;
    }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;
    ScopeGuard& operator=(ScopeGuard&&) = delete;
    ~ScopeGuard()
    {
        if (armed_)
            function_();
    }
    void Dismiss() noexcept { armed_ = false; }

private:
    Function function_;
    bool armed_ = true;
};

template <typename Function>
[[nodiscard]] ScopeGuard<Function> ScopeExit(Function function) noexcept
{
    return ScopeGuard<Function>(std::move(function));
}
