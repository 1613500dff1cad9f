// The owner header's promises, the ones a slip would turn into a handle closed
// twice or never: a move hands the value over (one release in all), a move onto
// a holder releases what it held, release() gives up without releasing, put()
// releases before it is written through, the empty values of each kind are never
// released, and a scope guard runs once unless dismissed.
#include <windows.h>

#include <utility>

#include "unique_owners.h"
#include "win32_test.h"

namespace {

// A resource kind whose releases are counted; 0 means none.
int releases;
int lastReleased;

struct CountedTraits {
    using Type = int;
    static Type Empty() noexcept { return 0; }
    static bool IsValid(Type v) noexcept { return v != 0; }
    static void Close(Type v) noexcept
    {
        releases++;
        lastReleased = v;
    }
};
using Counted = UniqueAny<CountedTraits>;

void test_moves_release_once()
{
    releases = 0;
    {
        Counted first(7);
        Counted second(std::move(first));
        ok(!first && second.get() == 7, "the move did not hand the value over (%d, %d)\n", first.get(), second.get());
        Counted third;
        third = std::move(second);
        ok(third.get() == 7 && !second, "the move assignment did not hand the value over\n");
        Counted& same = third;  // a move onto itself, as through two names
        third = std::move(same);
        ok(third.get() == 7 && releases == 0, "a move onto itself released (%d releases)\n", releases);
    }
    ok(releases == 1 && lastReleased == 7, "%d releases after the moves, last %d\n", releases, lastReleased);

    releases = 0;
    {
        Counted held(3);
        held = Counted(4);
        ok(releases == 1 && lastReleased == 3, "a move onto a holder did not release its value\n");
    }
    ok(releases == 2 && lastReleased == 4, "%d releases, last %d\n", releases, lastReleased);
}

void test_release_and_put()
{
    releases = 0;
    {
        Counted held(5);
        int given = held.release();
        ok(given == 5 && !held, "release() gave %d\n", given);
    }
    ok(releases == 0, "a released value was released again\n");

    {
        Counted held(6);
        int* slot = held.put();
        ok(releases == 1 && lastReleased == 6 && *slot == 0, "put() did not release first\n");
        *slot = 8;
    }
    ok(releases == 2 && lastReleased == 8, "the value written through put() was not owned\n");
}

void test_empty_values_are_never_released()
{
    // INVALID_HANDLE_VALUE is also the current process's pseudo handle: an owner
    // must not take it for a handle of its own.
    UniqueHandle invalid(INVALID_HANDLE_VALUE);
    ok(!invalid, "INVALID_HANDLE_VALUE counts as a handle\n");
    UniqueDeviceInfoSet set;
    ok(!set && set.get() == INVALID_HANDLE_VALUE, "an empty device set is not INVALID_HANDLE_VALUE\n");
    UniqueSocket socket;
    ok(!socket && socket.get() == INVALID_SOCKET, "an empty socket is not INVALID_SOCKET\n");

    UniqueHandle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    HANDLE raw = event.get();
    event.reset();
    SetLastError(kLastErrorSentinel);
    DWORD flags = 0;
    ok(!GetHandleInformation(raw, &flags) && GetLastError() == ERROR_INVALID_HANDLE,
       "the event is still open after reset() (error %lu)\n", GetLastError());
}

void test_scope_guard_runs_once()
{
    int runs = 0;
    {
        auto guard = ScopeExit([&] { runs++; });
        auto moved = std::move(guard);
    }
    ok(runs == 1, "the guard ran %d times\n", runs);
    {
        auto guard = ScopeExit([&] { runs++; });
        guard.Dismiss();
    }
    ok(runs == 1, "a dismissed guard ran\n");
}

}  // namespace

int main()
{
    RUN_TEST(test_moves_release_once);
    RUN_TEST(test_release_and_put);
    RUN_TEST(test_empty_values_are_never_released);
    RUN_TEST(test_scope_guard_runs_once);
    return win32_test_finish();
}
