/*
 * Runs scripted scenarios against a simulated printer and compares the decoded status fields at
 * chosen moments with expected values. A fixture test loads a script through Script, or applies a
 * step at once through Now, then asks Fields for the status at an absolute time, so time is a
 * number passed in and not a clock that is read. Script times count from the moment of loading.
 * The ScenarioText tests create their own printer and check just which texts the loader takes and
 * how it reports those it refuses.
 */
#include <algorithm>

#include "sim_test_helpers.h"

struct Expect {
    uint64_t atMs;  // after the start of the scenario
    uint8_t kind;
    uint8_t phase;
    uint16_t pagesDone;
    uint16_t pagesTotal;
};

class ScenarioTest : public PrinterTest {
protected:
    // Adds each row's offset to Start, so the script must have been loaded at Start for the times
    // to line up. The EXPECT checks let later rows run after a mismatch, and the trace names the
    // row that failed.
    void Check(const std::vector<Expect>& timeline)
    {
        for (const Expect& e : timeline) {
            SCOPED_TRACE(testing::Message() << "at " << e.atMs << " ms");
            StatusReplyFields f = Fields(Start + e.atMs);
            EXPECT_EQ(f.kind, e.kind);
            EXPECT_EQ(f.phase, e.phase);
            EXPECT_EQ(f.pagesDone, e.pagesDone);
            EXPECT_EQ(f.pagesTotal, e.pagesTotal);
        }
    }
};

TEST_F(ScenarioTest, IdlePrintLabelsOutRecover)
{
    // The job runs from 2 s to 5 s, with pages finishing at 3, 4 and 5 s. The row at 4999 still
    // shows 2 pages and the one at 5000 shows 3 together with the stop, so the last page counts
    // before the labels run out. The wait then ends at 8 s.
    Script("idle 2 s; print 3 pages at 1 page/s; labels out; wait 3s; recover");
    Check({
        {1000, KindReady, PhaseIdle, 0, 0},
        {2500, KindPrinting, PhasePrinting, 0, 3},
        {3000, KindPrinting, PhasePrinting, 1, 3},
        {4999, KindPrinting, PhasePrinting, 2, 3},
        {5000, KindStopped, PhaseLabelsOut, 3, 3},
        {7999, KindStopped, PhaseLabelsOut, 3, 3},
        {8000, KindReady, PhaseJobDone, 3, 3},
    });
    // The counter holds the 3 printed pages and is not cleared by the recovery.
    EXPECT_EQ(Fields(Start + 8000).counter, 3u);
}

TEST_F(ScenarioTest, StopsDuringAJobHoldThePagesAndRestartThePage)
{
    // Page 1 finishes at 2 s. Page 2 is cut off when the cover opens at 2.5 s, begins again at 4.5
    // s and is cut off once more at 5 s. Back online at 6 s it needs its full second, so it
    // finishes at 7 s and page 4 at 9 s. There the wait for the job ends and idle sets the page
    // counts back to 0.
    Script("receive 1s\n"
           "start 4 pages every 1s   # runs while the scenario goes on\n"
           "wait 1.5s, cover open, wait 2s, cover closed\n"
           "wait 500ms; offline; wait 1s; online; wait for job; idle");
    Check({
        {500, KindBusy, PhaseReceiving, 0, 0},
        {2000, KindPrinting, PhasePrinting, 1, 4},
        {4000, KindStopped, PhaseCoverOpen, 1, 4},
        {5000, KindOffline, PhaseOffline, 1, 4},  // the page begun at 4.5 s never finished
        {6999, KindPrinting, PhasePrinting, 1, 4},
        {7000, KindPrinting, PhasePrinting, 2, 4},
        {8000, KindPrinting, PhasePrinting, 3, 4},
        {9000, KindReady, PhaseIdle, 0, 0},
    });
}

TEST_F(ScenarioTest, LevelsAndWarnings)
{
    Script("low level; wait 1s; level unknown; wait 1s; level 60");
    // Steps with no wait before them have already taken effect at the loading time itself, so
    // reading at Start sees the low level.
    StatusReplyFields low = Fields(Start);
    EXPECT_EQ(low.warnings, WarningLowLevel);
    EXPECT_EQ(low.picture, PictureLevelLow);
    EXPECT_EQ(low.level, 8);
    EXPECT_EQ(Fields(Start + 1000).warnings, WarningLevelUnknown);
    StatusReplyFields fine = Fields(Start + 2000);
    // Setting a known level of 60 also removes the unknown-level warning of the step before.
    EXPECT_EQ(fine.warnings, 0);
    EXPECT_EQ(fine.level, 60);
}

// The monitor's command test: DOC codes outside its allowed set, or a DSC byte, gray
// the maintenance command.
static bool DocItemsAllowMaintenance(const StatusReplyFields& f)
{
    static const uint8_t allowed[] = {0x00, 0x40, 0x43, 0x71, 0x72, 0x73, 0x90, 0x91, 0x92};
    // Items are pairs of a code and a value, so only even positions are compared. Writing i + 1 <
    // size keeps an empty list from underflowing and skips a lone last byte. An empty list passes
    // this loop.
    for (size_t i = 0; i + 1 < f.docItems.size(); i += 2)
        if (std::find(std::begin(allowed), std::end(allowed), f.docItems[i]) == std::end(allowed))
            return false;
    // A reply without a DSC byte refuses the command too, not just one whose byte is nonzero.
    return f.hasDsc && f.dsc == 0;
}

TEST_F(ScenarioTest, DocItemsFollowTheConditions)
{
    // The rows share one printer and one moment, so their order matters: each step acts on the
    // state the rows before it left behind. That is why many begin with recover, and why the last
    // row needs the DOC items cleared by the row before it.
    struct Case {
        const char* step;
        bool allowed;
    } cases[] = {
        {"recover", true},       {"labels out", false}, {"recover; cover open", false},
        {"recover; offline", false}, {"recover; pause", true}, {"recover; low level", true},
        {"recover; doc 41 00", false}, {"doc clear; dsc 1", false}, {"dsc 0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        Now(c.step, Start);
        EXPECT_EQ(DocItemsAllowMaintenance(Fields(Start)), c.allowed);
    }
}

TEST_F(ScenarioTest, ForcedKindAndLock)
{
    Script("kind 3; lock 0; wait 1s; lock 1; wait 1s; kind auto; lock 0");
    // A forced kind overrides the derived one until "kind auto", after which the idle printer
    // reports KindReady again.
    EXPECT_EQ(Fields(Start).kind, 3);
    EXPECT_EQ(Fields(Start).lock, 0);
    EXPECT_EQ(Fields(Start + 1000).lock, 1);
    EXPECT_EQ(Fields(Start + 2000).kind, KindReady);
    EXPECT_EQ(Fields(Start + 2000).lock, 0);
}

TEST_F(ScenarioTest, LoadingReplacesTheRunningScenario)
{
    Script("wait 1s; labels out");
    // The new script counts from its own loading time, so its cover opens at 500 + 5000 = 5500 ms.
    // The labels of the first script would have run out at 1000 ms, and the idle phase at 2000 ms
    // shows that this pending step was dropped.
    Script("wait 5s; cover open", Start + 500);
    EXPECT_EQ(Fields(Start + 2000).phase, PhaseIdle);
    EXPECT_EQ(Fields(Start + 5500).phase, PhaseCoverOpen);
}

TEST_F(ScenarioTest, ALongJumpRunsEveryStepInBetween)
{
    // The jobs take 1 s and 6 s, so the whole script is over after 7 s. The single read at 100 s
    // must still count 2 + 3 = 5 pages and number the second job 2.
    Script("print 2 pages at 2 pages/s; print 3 pages at 0.5 page/s; idle; labels out");
    StatusReplyFields f = Fields(Start + 100000);
    EXPECT_EQ(f.counter, 5u);
    EXPECT_EQ(f.phase, PhaseLabelsOut);
    EXPECT_EQ(f.jobId, 2);
}

TEST(ScenarioText, AcceptsItsSpellings)
{
    const char* texts[] = {
        "idle", "idle 2s", "wait 500 ms", "wait 1.5 sec", "receive", "print 3 labels at 2 labels/s",
        "start 1 page", "wait for job", "paper out", "paper in", "cover close", "level 0",
        "reply size 5000 bytes", "reply size normal", "reply delay 3s", "reads at once",
        "reads pending", "empty reads at once", "empty reads fails", "frame record 0x1B",
        "frame record own", "frame overlong 20", "frame lead 3", "frame payload 300",
        "lan async allowed", "kind 5", "doc 0x92 08", "cancel takes 1s",
        "maintenance takes 250ms", "model KR905 XT", "  # only a comment", "",
    };
    SimPrinter* printer = SimCreatePrinter("p", 0);
    // One printer takes all the texts, each load replacing the last. EXPECT is used in the loop
    // because a failing ASSERT would leave the test before the printer is destroyed.
    for (const char* text : texts) {
        std::string error;
        EXPECT_TRUE(SimLoadScenario(printer, text, 0, &error)) << text << ": " << error;
    }
    SimDestroyPrinter(printer);
}

TEST(ScenarioText, RejectsWhatItCannotRead)
{
    struct Case {
        const char* text;
        const char* line;
    } cases[] = {
        {"print three pages", "line 1"},     {"idle\nwait 2 parsecs", "line 2"},
        {"idle; frobnicate", "line 1"},      {"level 101", "line 1"},
        {"print 3 pages at 0 page/s", "line 1"}, {"frame record 100", "line 1"},
        {"wait", "line 1"},                  {"reply size -1", "line 1"},
    };
    SimPrinter* printer = SimCreatePrinter("p", 0);
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(SimLoadScenario(printer, c.text, 0, &error)) << c.text;
        EXPECT_NE(error.find(c.line), std::string::npos) << error;
    }
    SimDestroyPrinter(printer);
}
