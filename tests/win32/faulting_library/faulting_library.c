/* A test DLL standing in for an outside library that faults: each entry point
   raises one kind of hardware exception, bound by name like the real libraries. */
#include <windows.h>
#if defined(_MSC_VER)
#include <intrin.h>
#endif

int WINAPI AddNumbers(int a, int b)
{
    return a + b;
}

int WINAPI WriteThroughNull(int value)
{
    volatile int* target = NULL;
    *target = value;
    return value;
}

int WINAPI ReadFromAddress(const int* address)
{
    return *(const volatile int*)address;
}

int WINAPI DivideIntegers(int dividend, int divisor)
{
    volatile int d = divisor;
    return dividend / d;
}

void WINAPI ExecuteIllegalInstruction(void)
{
#if defined(_MSC_VER)
    __ud2();
#else
    __builtin_trap();
#endif
}

static EXCEPTION_DISPOSITION __cdecl PassOn(EXCEPTION_RECORD* record, void* frame,
                                            CONTEXT* context, void* dispatch)
{
    return ExceptionContinueSearch;
}

/* Registers a frame-based handler (on x86, linked from the TEB) and faults
   while it is registered, as code built with frame-based handlers does. */
int WINAPI FaultInsideHandlerFrame(void)
{
#if defined(__i386__)
    EXCEPTION_REGISTRATION_RECORD registration;
    registration.Handler = (PEXCEPTION_ROUTINE)PassOn;
    __asm__ __volatile__("movl %%fs:0, %0" : "=r"(registration.Next));
    __asm__ __volatile__("movl %0, %%fs:0" : : "r"(&registration) : "memory");
    WriteThroughNull(1);
    __asm__ __volatile__("movl %0, %%fs:0" : : "r"(registration.Next) : "memory");
#else
    (void)PassOn;
    WriteThroughNull(1);
#endif
    return 0;
}

/* Calls back into the caller, so that a guard inside a guard can be tested. */
int WINAPI CallBack(int (WINAPI* callback)(void*), void* context)
{
    return callback(context);
}
