/*
 * Tests a cache that remembers which USB device paths were walked for a printer and port, so that
 * a later open can replay the walk. Entries are kept under a generation number, which a device
 * change moves on, so that results of older walks are refused. The tests cover lookup, forgetting,
 * replacing, dropping and the size limit. The last one checks the replay judgement, which decides
 * for each path whether to go on, open it or walk afresh.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "usb_resolution_cache.h"

namespace {

// Candidates stand in the order they were walked, and the last one is the path that was opened.
UsbResolution Resolution(const char* printer, const char* port, std::vector<std::string> candidates,
                         const char* deviceId = "MDL:KR905 LP;")
{
    UsbResolution r;
    r.printerName = printer;
    r.portName = port;
    r.candidates = std::move(candidates);
    r.deviceId = deviceId;
    return r;
}

TEST(UsbResolutionCache, FindsOnlyItsOwnPrinterAndPort)
{
    UsbResolutionCache cache;
    ASSERT_TRUE(KeepUsbResolution(&cache, cache.generation, Resolution("KR905 LP", "USB001", {"\\\\?\\usb#a"})));
    struct {
        const char* name;
        const char* printer;
        const char* port;
        bool found;
    } cases[] = {
        {"the pair kept", "KR905 LP", "USB001", true},
        {"another port", "KR905 LP", "USB002", false},
        {"port in other letter case", "KR905 LP", "usb001", false},
        {"another printer on the port", "KR905 NX", "USB001", false},
        {"printer name in other letter case", "kr905 lp", "USB001", false},
    };
    for (const auto& c : cases) {
        // A new object for each case, so that a result from an earlier case cannot pass for a hit.
        UsbResolution found;
        EXPECT_EQ(FindUsbResolution(cache, c.printer, c.port, &found), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(found.candidates.back(), "\\\\?\\usb#a") << c.name;
        }
    }
}

TEST(UsbResolutionCache, AChangeForgetsEverythingAndRefusesWalksBegunBefore)
{
    UsbResolutionCache cache;
    // Stands for the generation a walk notes when it begins; it is handed back when the walk's
    // result is kept.
    uint64_t before = cache.generation;
    ASSERT_TRUE(KeepUsbResolution(&cache, before, Resolution("P", "USB001", {"a"})));
    ForgetUsbResolutions(&cache);
    UsbResolution found;
    EXPECT_FALSE(FindUsbResolution(cache, "P", "USB001", &found));
    // A walk that began before the change saw the old devices: not kept.
    EXPECT_FALSE(KeepUsbResolution(&cache, before, Resolution("P", "USB002", {"b"})));
    EXPECT_FALSE(FindUsbResolution(cache, "P", "USB002", &found));
    // The same result is accepted under the current generation, so it was the old number that
    // caused the refusal above.
    EXPECT_TRUE(KeepUsbResolution(&cache, cache.generation, Resolution("P", "USB002", {"b"})));
}

TEST(UsbResolutionCache, KeepingAgainReplacesAndDropRemovesOnlyThePair)
{
    UsbResolutionCache cache;
    // A new cache starts at generation 0 and nothing here changes it, so 0 is current throughout.
    KeepUsbResolution(&cache, 0, Resolution("P", "USB001", {"a"}));
    KeepUsbResolution(&cache, 0, Resolution("P", "USB002", {"b"}));
    // The same pair as the first call: its entry is replaced, so the count stays at 2.
    KeepUsbResolution(&cache, 0, Resolution("P", "USB001", {"c"}));
    EXPECT_EQ(cache.entries.size(), 2u);
    UsbResolution found;
    ASSERT_TRUE(FindUsbResolution(cache, "P", "USB001", &found));
    EXPECT_EQ(found.candidates.back(), "c");
    DropUsbResolution(&cache, "P", "USB001");
    EXPECT_FALSE(FindUsbResolution(cache, "P", "USB001", &found));
    EXPECT_TRUE(FindUsbResolution(cache, "P", "USB002", &found));
    EXPECT_FALSE(KeepUsbResolution(&cache, 0, Resolution("P", "USB003", {}))) << "nothing was opened";
}

TEST(UsbResolutionCache, TheOldestGoesWhenFull)
{
    UsbResolutionCache cache;
    // Runs one past the limit: the entries are USB0 to USB<limit>, and adding the last one must
    // push out USB0, the first kept.
    for (size_t i = 0; i <= UsbResolutionCacheLimit; i++)
        KeepUsbResolution(&cache, 0, Resolution("P", ("USB" + std::to_string(i)).c_str(), {"a"}));
    EXPECT_EQ(cache.entries.size(), UsbResolutionCacheLimit);
    UsbResolution found;
    EXPECT_FALSE(FindUsbResolution(cache, "P", "USB0", &found));
    EXPECT_TRUE(FindUsbResolution(cache, "P", ("USB" + std::to_string(UsbResolutionCacheLimit)).c_str(), &found));
}

TEST(UsbResolutionCache, ReplayFollowsTheFreshWalk)
{
    // Two paths carried the port: the first failed the model check, the second was opened.
    UsbResolution r = Resolution("P", "USB001", {"a", "b"}, "MDL:KR905 LP;");
    struct {
        const char* name;
        // Position in r.candidates: 0 is "a", passed over in the first walk, 1 is "b", the one
        // opened, and 2 is past the end.
        size_t index;
        bool passed;
        const char* deviceId;
        UsbReplayStep expected;
    } cases[] = {
        {"the path passed over fails again", 0, false, nullptr, UsbReplayNext},
        {"the path passed over passes now: it comes first", 0, true, "MDL:KR905 LP;", UsbReplayFresh},
        {"the opened path passes with its ID", 1, true, "MDL:KR905 LP;", UsbReplayOpen},
        {"the opened path passes with another ID", 1, true, "MDL:KR905 LP;SN:2;", UsbReplayFresh},
        {"the opened path passes without an ID", 1, true, nullptr, UsbReplayFresh},
        {"the opened path fails (does not open, other model)", 1, false, nullptr, UsbReplayFresh},
        {"no such path", 2, true, "MDL:KR905 LP;", UsbReplayFresh},
    };
    // Replay is valid only while a fresh walk would end the same way. If "a" passes now, a fresh
    // walk would open it before "b", so the answer is UsbReplayFresh even though its ID matches.
    for (const auto& c : cases)
        EXPECT_EQ(JudgeUsbReplay(r, c.index, c.passed, c.deviceId), c.expected) << c.name;
    // With no candidates even index 0 is out of range.
    EXPECT_EQ(JudgeUsbReplay(Resolution("P", "USB001", {}), 0, true, "MDL:KR905 LP;"), UsbReplayFresh);
}

}  // namespace
