// Runs a call into an outside library and contains a hardware fault raised in it
// (access violation, illegal instruction, division by zero, ...): the call is
// abandoned and the caller carries on. C++ exceptions and software exceptions
// are not touched. Windows only.
#pragma once

#include <windows.h>

typedef void (*GuardedCall)(void* context);

// Runs call(context). Returns true when it returned normally, false when a fault
// was contained; *faultCode (optional) then receives the exception code.
// Guards nest; each thread has its own. A stack overflow is not contained.
bool RunGuarded(GuardedCall call, void* context, DWORD* faultCode = nullptr);

// Convenience form for a lambda: RunGuardedCall([&] { result = fn(a, b); }).
template <typename Callable>
bool RunGuardedCall(Callable&& callable, DWORD* faultCode = nullptr)
{
    return RunGuarded([](void* context) { (*static_cast<Callable*>(context))(); },
                      const_cast<void*>(static_cast<const void*>(&callable)), faultCode);
}

// True for the exception codes RunGuarded contains.
bool IsContainedFault(DWORD exceptionCode);
