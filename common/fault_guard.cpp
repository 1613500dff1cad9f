// The guard takes a jump buffer with __builtin_setjmp and registers it in a
// per-thread frame; a vectored exception handler jumps back to it when a fault
// hits while a frame is active. The builtins do not unwind (mingw's longjmp on
// x64 unwinds through SEH and fails from inside an exception dispatch). MSVC
// builds use __try/__except instead.
#include "fault_guard.h"

bool IsContainedFault(DWORD exceptionCode)
{
    switch (exceptionCode) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_UNDERFLOW:
        return true;
    default:
        return false;
    }
}

#if defined(_MSC_VER)

static int FilterFault(DWORD code, DWORD* faultCode)
{
    if (!IsContainedFault(code))
        return EXCEPTION_CONTINUE_SEARCH;
    if (faultCode)
        *faultCode = code;
    return EXCEPTION_EXECUTE_HANDLER;
}

bool RunGuarded(GuardedCall call, void* context, DWORD* faultCode)
{
    __try {
        call(context);
        return true;
    } __except (FilterFault(GetExceptionCode(), faultCode)) {
        return false;
    }
}

#else

namespace {

struct GuardFrame {
    void* jumpBuffer[5];  // __builtin_setjmp needs five words
    GuardFrame* previous;
    DWORD faultCode;
};

DWORD frameSlot = TLS_OUT_OF_INDEXES;
INIT_ONCE installOnce = INIT_ONCE_STATIC_INIT;

LONG CALLBACK ContainFault(EXCEPTION_POINTERS* pointers)
{
    DWORD code = pointers->ExceptionRecord->ExceptionCode;
    if (!IsContainedFault(code))
        return EXCEPTION_CONTINUE_SEARCH;
    GuardFrame* frame = static_cast<GuardFrame*>(TlsGetValue(frameSlot));
    if (!frame)
        return EXCEPTION_CONTINUE_SEARCH;
    frame->faultCode = code;
    __builtin_longjmp(frame->jumpBuffer, 1);
}

BOOL CALLBACK InstallHandler(INIT_ONCE*, void*, void**)
{
    frameSlot = TlsAlloc();
    if (frameSlot == TLS_OUT_OF_INDEXES)
        return FALSE;
    // First in line, so that no other handler sees a fault we contain.
    return AddVectoredExceptionHandler(1, ContainFault) != nullptr;
}

#if defined(__i386__)
// On x86 the handler frames registered by the abandoned code (and by the
// exception dispatcher) stay linked from fs:[0], the head of the thread's list;
// the guard puts the list back.
void* CurrentSehList()
{
    void* list;
    __asm__ __volatile__("movl %%fs:0, %0" : "=r"(list));
    return list;
}
void RestoreSehList(void* list)
{
    __asm__ __volatile__("movl %0, %%fs:0" : : "r"(list) : "memory");
}
#endif

}  // namespace

__attribute__((noinline)) bool RunGuarded(GuardedCall call, void* context, DWORD* faultCode)
{
    if (!InitOnceExecuteOnce(&installOnce, InstallHandler, nullptr, nullptr)) {
        // Without the handler nothing can be contained; run the call unguarded.
        call(context);
        return true;
    }

    volatile GuardFrame frame = {};
    frame.previous = static_cast<GuardFrame*>(TlsGetValue(frameSlot));
#if defined(__i386__)
    void* volatile sehList = CurrentSehList();
#endif
    GuardFrame* self = const_cast<GuardFrame*>(&frame);

    if (__builtin_setjmp(self->jumpBuffer) == 0) {
        TlsSetValue(frameSlot, self);
        call(context);
        TlsSetValue(frameSlot, self->previous);
        return true;
    }

    // Arrived from ContainFault.
#if defined(__i386__)
    RestoreSehList(sehList);
#endif
    TlsSetValue(frameSlot, self->previous);
    if (faultCode)
        *faultCode = self->faultCode;
    return false;
}

#endif
