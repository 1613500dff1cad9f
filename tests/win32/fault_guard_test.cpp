// The fault guard contains hardware faults raised inside a DLL bound by name,
// again and again, on several threads, nested, and leaves everything else alone.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "fault_guard.h"
#include "test_support.h"
#include "win32_test.h"

namespace {

// These types must match the DLL's functions in both arguments and WINAPI convention. On x86 the
// called function removes the arguments, so a mismatch would upset the stack that these tests
// measure.
typedef int(WINAPI* AddNumbersFn)(int, int);
typedef int(WINAPI* WriteThroughNullFn)(int);
typedef int(WINAPI* ReadFromAddressFn)(const int*);
typedef int(WINAPI* DivideIntegersFn)(int, int);
typedef void(WINAPI* ExecuteIllegalInstructionFn)();
typedef int(WINAPI* FaultInsideHandlerFrameFn)();
typedef int(WINAPI* CallBackFn)(int(WINAPI*)(void*), void*);

struct FaultingLibrary {
    HMODULE module;
    AddNumbersFn AddNumbers;
    WriteThroughNullFn WriteThroughNull;
    ReadFromAddressFn ReadFromAddress;
    DivideIntegersFn DivideIntegers;
    ExecuteIllegalInstructionFn ExecuteIllegalInstruction;
    FaultInsideHandlerFrameFn FaultInsideHandlerFrame;
    CallBackFn CallBack;
};
// Filled once by LoadFaultingLibrary and only read after that, so the threads can share it without
// a lock. The DLL is not unloaded here, which keeps the pointers valid.
FaultingLibrary library;

// T is taken from the slot, so each pointer is cast to its own function type. library.module must
// be set before the call.
template <typename T>
void Bind(T* slot, const char* name)
{
    *slot = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(library.module, name)));
    ok(*slot != nullptr, "%s not exported\n", name);
}

bool LoadFaultingLibrary()
{
    library.module = LoadLibraryA("faulting_library.dll");
    ok(library.module != nullptr, "LoadLibraryA failed: %lu\n", GetLastError());
    if (!library.module)
        return false;
    Bind(&library.AddNumbers, "AddNumbers");
    Bind(&library.WriteThroughNull, "WriteThroughNull");
    Bind(&library.ReadFromAddress, "ReadFromAddress");
    Bind(&library.DivideIntegers, "DivideIntegers");
    Bind(&library.ExecuteIllegalInstruction, "ExecuteIllegalInstruction");
    Bind(&library.FaultInsideHandlerFrame, "FaultInsideHandlerFrame");
    Bind(&library.CallBack, "CallBack");
    return library.CallBack != nullptr;
}

#if defined(_MSC_VER)
// Inlined, mark would be a slot in the caller's own frame; as a real call, its address follows the
// caller's stack pointer.
__declspec(noinline)
#else
__attribute__((noinline))
#endif
uintptr_t StackMark()
{
    volatile char mark = 0;
    return reinterpret_cast<uintptr_t>(&mark);
}

void test_call_that_returns()
{
    int sum = 0;
    // A value that no fault here produces, to show that a call that returns leaves the code alone.
    DWORD code = 0xDEAD;
    ok(RunGuardedCall([&] { sum = library.AddNumbers(2, 3); }, &code), "call reported as faulted\n");
    ok(sum == 5, "sum %d\n", sum);
    ok(code == 0xDEAD, "fault code touched: %#lx\n", code);
}

void test_each_fault_is_contained()
{
    struct Case {
        const char* what;
        // The lambdas below capture nothing, so they convert to plain function pointers.
        void (*raise)();
        DWORD code;
    };
    const Case cases[] = {
        {"write through null", [] { library.WriteThroughNull(7); }, EXCEPTION_ACCESS_VIOLATION},
        {"read from a wild address",
         [] { library.ReadFromAddress(reinterpret_cast<const int*>(0x10)); }, EXCEPTION_ACCESS_VIOLATION},
        {"integer division by zero", [] { library.DivideIntegers(1, 0); }, EXCEPTION_INT_DIVIDE_BY_ZERO},
        {"illegal instruction", [] { library.ExecuteIllegalInstruction(); }, EXCEPTION_ILLEGAL_INSTRUCTION},
    };
    for (const Case& c : cases) {
        DWORD code = 0;
        // RunGuarded takes a function and one context pointer. The case's raise function travels
        // as the context and is cast back before it is called.
        bool returned = RunGuarded([](void* raise) { reinterpret_cast<void (*)()>(raise)(); },
                                   reinterpret_cast<void*>(c.raise), &code);
        ok(!returned, "%s: not contained\n", c.what);
        ok(code == c.code, "%s: code %#lx, expected %#lx\n", c.what, code, c.code);
    }
}

void test_repeated_faults_leave_the_stack_as_it_was()
{
    // Many rounds make even a small loss of stack per fault add up, and the same call to StackMark
    // afterwards must then give the same address.
    uintptr_t before = StackMark();
    int contained = 0;
    for (int i = 0; i < 2000; i++)
        if (!RunGuardedCall([i] { library.WriteThroughNull(i); }))
            contained++;
    ok(contained == 2000, "contained %d of 2000\n", contained);
    ok(StackMark() == before, "stack moved from %p to %p\n", reinterpret_cast<void*>(before),
       reinterpret_cast<void*>(StackMark()));
}

// The head of the x86 list of frame-based handlers (x64 has no such list).
void* CurrentHandlerList()
{
    // Stays null where __i386__ is not defined, so there the comparison of before and after holds
    // by itself.
    void* list = nullptr;
#if defined(__i386__)
    __asm__ __volatile__("movl %%fs:0, %0" : "=r"(list));
#endif
    return list;
}

// The DLL function links a handler record that lies in its own stack frame and faults before
// unlinking it. The guard abandons that frame, so it must also put the list head back; otherwise
// the next exception would be looked up through a record in dead stack memory.
void test_handler_frames_of_the_abandoned_call_are_dropped()
{
    void* before = CurrentHandlerList();
    ok(!RunGuardedCall([] { library.FaultInsideHandlerFrame(); }), "not contained\n");
    ok(CurrentHandlerList() == before, "handler list %p, was %p\n", CurrentHandlerList(), before);
    // A software exception after that still finds its way.
    ok(!RunGuardedCall([] { library.WriteThroughNull(3); }), "second fault not contained\n");
}

// Runs as the DLL's callback, inside the outer guard. The 42 can reach the outer call only if this
// function goes on normally after its own fault was contained.
int WINAPI GuardedInner(void* context)
{
    bool* innerContained = static_cast<bool*>(context);
    *innerContained = !RunGuardedCall([] { library.WriteThroughNull(1); });
    return 42;
}

void test_nested_guards()
{
    bool innerContained = false;
    int fromCallback = 0;
    bool outerReturned =
        RunGuardedCall([&] { fromCallback = library.CallBack(GuardedInner, &innerContained); });
    ok(innerContained, "inner fault not contained by the inner guard\n");
    ok(outerReturned && fromCallback == 42, "outer call did not carry on: %d %d\n", outerReturned,
       fromCallback);

    // After the inner guard has ended, a fault belongs to the outer one.
    bool outerContained = !RunGuardedCall([&] {
        library.CallBack(GuardedInner, &innerContained);
        library.WriteThroughNull(2);
    });
    ok(outerContained, "outer fault not contained\n");
}

// A throw that is caught within the guarded call is no fault: the catch must run and the guard
// must report a normal return.
void test_cpp_exceptions_inside_a_guarded_call()
{
    int caught = 0;
    ok(RunGuardedCall([&] {
           try {
               throw 17;
           } catch (int value) {
               caught = value;
           }
       }),
       "call reported as faulted\n");
    ok(caught == 17, "caught %d\n", caught);
}

DWORD WINAPI FaultManyTimes(void* context)
{
    LONG* contained = static_cast<LONG*>(context);
    for (int i = 0; i < 500; i++) {
        // The counter is shared by four threads, so a plain increment could lose counts.
        if (!RunGuardedCall([] { library.ReadFromAddress(nullptr); }))
            InterlockedIncrement(contained);
        // Gives up the time slice, so that the threads' guarded calls mix.
        Sleep(0);
    }
    return 0;
}

void test_threads_each_have_their_own_guard()
{
    // The threads write to this local through a pointer, so the function waits for them before it
    // reads the total. Four threads with 500 faults each make 2000.
    LONG contained = 0;
    HANDLE threads[4];
    UniqueHandle owners[4];
    for (int i = 0; i < 4; i++) {
        owners[i].reset(CreateThread(nullptr, 0, FaultManyTimes, &contained, 0, nullptr));
        threads[i] = owners[i].get();
    }
    WaitForMultipleObjects(4, threads, TRUE, 60000);
    ok(contained == 2000, "contained %ld of 2000\n", contained);
}

// Runs this program again in a child mode and returns the child's exit code.
DWORD RunChild(const char* mode)
{
    return RunProgram(ProgramPath(), {mode}, 60000).exitCode;
}

// Run in child processes, since the fault ends the process. EndWithExceptionCode makes the
// exception code the exit code, which is what is compared here.
void test_faults_outside_any_guard_still_end_the_process()
{
    DWORD code = RunChild("--unguarded-fault");
    ok(code == EXCEPTION_ACCESS_VIOLATION, "unguarded fault: exit code %#lx\n", code);
    code = RunChild("--fault-beside-guard");
    ok(code == EXCEPTION_ACCESS_VIOLATION, "fault beside another thread's guard: exit code %#lx\n",
       code);
}

// Keeps a guard open on this thread while the main thread faults outside any guard. The event is
// never set, so the thread lasts until the process ends.
DWORD WINAPI WaitInsideGuard(void* event)
{
    RunGuardedCall([&] { WaitForSingleObject(event, INFINITE); });
    return 0;
}

// The expected crash ends the child at once with the exception code, without a
// debugger or crash dialog.
LONG WINAPI EndWithExceptionCode(EXCEPTION_POINTERS* pointers)
{
    TerminateProcess(GetCurrentProcess(), pointers->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

// The return values 2, library not loaded, and 3, fault survived, both differ from the access
// violation code, so the parent's check fails on either.
int ChildMode(const char* mode)
{
    SetErrorMode(SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(EndWithExceptionCode);
    if (!LoadFaultingLibrary())
        return 2;
    if (strcmp(mode, "--unguarded-fault") == 0) {
        RunGuardedCall([] { library.WriteThroughNull(1); });  // the handler is installed now
        library.WriteThroughNull(1);
    } else if (strcmp(mode, "--fault-beside-guard") == 0) {
        HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        HANDLE thread = CreateThread(nullptr, 0, WaitInsideGuard, never, 0, nullptr);
        // Gives the other thread time to enter its guard before the fault is raised here.
        Sleep(200);
        library.WriteThroughNull(1);
        CloseHandle(thread);
    }
    return 3;  // not reached when the fault ends the process
}

}  // namespace

// An argument means this is the child started by RunChild, which runs one mode and none of the
// tests. If the DLL does not load, the failed check is already counted and the tests are passed
// over.
int main(int argc, char** argv)
{
    if (argc > 1)
        return ChildMode(argv[1]);
    if (LoadFaultingLibrary()) {
        RUN_TEST(test_call_that_returns);
        RUN_TEST(test_each_fault_is_contained);
        RUN_TEST(test_repeated_faults_leave_the_stack_as_it_was);
        RUN_TEST(test_handler_frames_of_the_abandoned_call_are_dropped);
        RUN_TEST(test_nested_guards);
        RUN_TEST(test_cpp_exceptions_inside_a_guarded_call);
        RUN_TEST(test_threads_each_have_their_own_guard);
        RUN_TEST(test_faults_outside_any_guard_still_end_the_process);
    }
    return win32_test_finish();
}
