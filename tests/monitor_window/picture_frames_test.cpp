// The picture table against its groups of status codes, and the stepping of the
// main picture through a row's frames.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "picture_frames.h"

namespace {

// Both ends are included, so Range(1, 4) gives four codes.
std::vector<uint32_t> Range(uint32_t first, uint32_t last)
{
    std::vector<uint32_t> codes;
    for (uint32_t c = first; c <= last; ++c)
        codes.push_back(c);
    return codes;
}

std::vector<uint32_t> Join(std::initializer_list<std::vector<uint32_t>> parts)
{
    std::vector<uint32_t> codes;
    for (const auto& part : parts)
        codes.insert(codes.end(), part.begin(), part.end());
    return codes;
}

// One set of status codes that share the same picture frames, in the order the frames are stepped
// through.
struct Group {
    std::vector<uint16_t> frames;
    std::vector<uint32_t> codes;
};

std::vector<Group> Groups()
{
    std::vector<uint32_t> blinking10003;
    // Nine blocks of four codes: 120 to 123, 130 to 133 and so on up to 200 to 203.
    for (uint32_t first = 120; first <= 200; first += 10)
        for (uint32_t c : Range(first, first + 3))
            blinking10003.push_back(c);
    // Groups with one frame show a still picture, and those with two alternate. This list is
    // written separately from PictureFrameTable, so a code added to or moved in the table has to
    // be changed here as well, or the test fails.
    return {
        {{116}, Join({Range(1, 4), Range(10, 13), {20, 30}, Range(50, 53), {2000}})},
        {{114}, Join({{100, 110, 260, 261, 270, 306}, Range(340, 343), Range(350, 355),
                      Range(360, 374), {380, 390, 400, 1300, 1301, 2001, 2002}})},
        {{114, 10003}, blinking10003},
        {{114, 10004},
         Join({{220, 221, 230, 240}, Range(251, 253), {280, 281, 283, 286, 290, 291},
               Range(320, 324), {330, 331}, Range(410, 412), Range(424, 426), {428},
               Range(430, 433), Range(460, 464), Range(470, 475), {480, 481}, Range(490, 495),
               {500, 501, 510, 511, 520, 530, 531, 540, 550, 551, 560}, Range(570, 573),
               {580, 581}, Range(590, 592), {600, 601, 610, 611, 620, 641}})},
        {{113}, Join({Range(1101, 1103), Range(1107, 1109), Range(1113, 1115), Range(1125, 1127),
                      Range(1137, 1139), {1201, 1203, 1204, 1302, 1303, 2003, 2004}})},
        {{156}, Join({{1100}, Range(1104, 1106), {1111, 1112}, Range(1116, 1118),
                      Range(1128, 1130), Range(1140, 1142), {1202, 1205, 1206}})},
    };
}

TEST(PictureFrameTable, MatchesTheGroups)
{
    std::set<uint32_t> expected;
    for (const Group& group : Groups()) {
        for (uint32_t code : group.codes) {
            // insert reports false for a code that is already in the set, which catches a mistake
            // in the groups themselves before the table is blamed for it.
            EXPECT_TRUE(expected.insert(code).second) << "code twice in the groups: " << code;
            const PictureFrameRow* row = FindPictureFrames(code);
            // This must be an ASSERT: the lines after it read through row.
            ASSERT_NE(nullptr, row) << code;
            ASSERT_EQ(group.frames.size(), row->frameCount) << code;
            // Rows have five fixed frame slots, and those past frameCount must be 0, so leftover
            // picture numbers in a row are found too.
            for (size_t i = 0; i < 5; ++i)
                EXPECT_EQ(i < group.frames.size() ? group.frames[i] : 0, row->frames[i]) << code;
        }
    }
    // Every row is one of the groups' codes, each once, and the table ends with code 0.
    std::set<uint32_t> seen;
    size_t rows = 0;
    // The walk relies on the closing row with code 0, so no real status may use that code; a row
    // placed after it would not be reached.
    for (const PictureFrameRow* row = PictureFrameTable; row->code != 0; ++row, ++rows) {
        EXPECT_TRUE(expected.count(row->code)) << row->code;
        EXPECT_TRUE(seen.insert(row->code).second) << row->code;
    }
    EXPECT_EQ(PictureFrameRowCount, rows);
    // No row repeats a code and each row's code is expected, so equal counts mean that the table
    // and the groups hold exactly the same codes.
    EXPECT_EQ(PictureFrameRowCount, expected.size());
    // Code 0 must give null and not the closing row, which has no frames to show. Code 1110 lies
    // between listed codes but belongs to no group.
    EXPECT_EQ(nullptr, FindPictureFrames(0));
    EXPECT_EQ(nullptr, FindPictureFrames(1110));
}

StatusEntry Entry(uint32_t code, uint16_t mark = 0, uint16_t icon = 117)
{
    StatusEntry entry = {};
    entry.code = code;
    entry.mark = mark;
    entry.iconId = icon;
    return entry;
}

// The summary only points into the vector, which must outlive it and must not grow meanwhile.
// Taking a non-const reference keeps temporaries from being passed.
StatusSummary Summary(std::vector<StatusEntry>& entries)
{
    StatusSummary summary = {};
    summary.entryCount = static_cast<uint32_t>(entries.size());
    summary.entries = entries.data();
    return summary;
}

TEST(StepPictureFrame, TwoFramesAlternate)
{
    std::vector<StatusEntry> entries = {Entry(120)};
    StatusSummary summary = Summary(entries);
    uint16_t shown = 113;  // a picture outside the row: the second frame comes first
    std::vector<uint16_t> seen;
    for (int tick = 0; tick < 4; ++tick) {
        // The step puts the next frame in summary.pictureId; until the paint has caught up, the
        // picture on screen counts as stale. Code 120 has the frames 114 and 10003, so 113 leads
        // to 10003, then 10003 to 114, and so on.
        EXPECT_EQ(PictureChanged, StepPictureFrame(summary, 0, shown));
        EXPECT_TRUE(PictureIsStale(&summary, 0, shown));
        // The next frame is chosen from the picture on screen, so shown has to follow for the
        // frames to alternate.
        shown = summary.pictureId;  // what the paint does
        seen.push_back(shown);
    }
    EXPECT_EQ((std::vector<uint16_t>{10003, 114, 10003, 114}), seen);
}

TEST(StepPictureFrame, OneFrameSettles)
{
    std::vector<StatusEntry> entries = {Entry(1100)};
    StatusSummary summary = Summary(entries);
    // The first step moves from 114 to the row's only frame, 156. Once 156 is on screen the step
    // reports no change, so no repaint is asked for on later ticks.
    EXPECT_EQ(PictureChanged, StepPictureFrame(summary, 0, 114));
    EXPECT_EQ(156, summary.pictureId);
    EXPECT_EQ(PictureSteady, StepPictureFrame(summary, 0, 156));
    EXPECT_FALSE(PictureIsStale(&summary, 0, 156));
}

TEST(StepPictureFrame, IndexOutsideTheEntriesChangesNothing)
{
    std::vector<StatusEntry> entries = {Entry(120)};
    StatusSummary summary = Summary(entries);
    // A value that is no frame of code 120, so any write by the step would be noticed at the end.
    summary.pictureId = 7;
    // With one entry only index 0 is valid; these are below it, just past it and far past it.
    for (int index : {-1, 1, 50}) {
        EXPECT_EQ(PictureNoEntry, StepPictureFrame(summary, index, 114)) << index;
        EXPECT_FALSE(PictureIsStale(&summary, index, 114)) << index;
    }
    EXPECT_EQ(7, summary.pictureId);
    EXPECT_FALSE(PictureIsStale(nullptr, 0, 114));
}

TEST(StepPictureFrame, CodeWithoutRowTakesTheDefaultPicture)
{
    // Code 9999 has no row, so the picture comes from the entries' marks and icons. The entries
    // after the first count too: the same first entry gives 116 alone, but 114 once a second entry
    // with icon 120 or 32513 follows it.
    struct Case {
        std::vector<StatusEntry> entries;
        uint16_t picture;
    } cases[] = {
        {{Entry(9999, 116, 120)}, 116},
        {{Entry(9999, 116, 120), Entry(1, 116, 120)}, 114},
        {{Entry(9999, 0, 117)}, 116},
        {{Entry(9999, 0, 118), Entry(1, 0, 117)}, 114},
        {{Entry(9999, 0, 117), Entry(1, 0, 32513)}, 114},
        {{Entry(9999, 0, 5)}, 114},
    };
    for (Case& c : cases) {
        StatusSummary summary = Summary(c.entries);
        // The default picture is stored in pictureId, yet the step reports it as steady and not
        // stale even though 113 is on screen. A caller that waits for PictureChanged is therefore
        // not told about it.
        EXPECT_EQ(PictureSteady, StepPictureFrame(summary, 0, 113));
        EXPECT_EQ(c.picture, summary.pictureId);
        EXPECT_FALSE(PictureIsStale(&summary, 0, 113));
    }
}

}  // namespace
