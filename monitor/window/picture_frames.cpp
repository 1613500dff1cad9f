// The pictures of the main picture control for each status code, and the
// stepping through them once a second: a one-frame code shows its picture
// steadily, a two-frame code alternates between its frames.
#include "picture_frames.h"

namespace {

constexpr PictureFrameRow One(uint32_t code, uint16_t frame)
{
    return {code, 1, {frame, 0, 0, 0, 0}};
}
constexpr PictureFrameRow Two(uint32_t code, uint16_t first, uint16_t second)
{
    return {code, 2, {first, second, 0, 0, 0}};
}

}  // namespace

const PictureFrameRow PictureFrameTable[PictureFrameRowCount + 1] = {
    // one frame: 116
    One(1, 116), One(2, 116), One(3, 116), One(4, 116), One(10, 116), One(11, 116),
    One(12, 116), One(13, 116), One(20, 116), One(30, 116), One(50, 116), One(51, 116),
    One(52, 116), One(53, 116), One(2000, 116),
    // one frame: 114
    One(100, 114), One(110, 114), One(260, 114), One(261, 114), One(270, 114), One(306, 114),
    One(340, 114), One(341, 114), One(342, 114), One(343, 114), One(350, 114), One(351, 114),
    One(352, 114), One(353, 114), One(354, 114), One(355, 114), One(360, 114), One(361, 114),
    One(362, 114), One(363, 114), One(364, 114), One(365, 114), One(366, 114), One(367, 114),
    One(368, 114), One(369, 114), One(370, 114), One(371, 114), One(372, 114), One(373, 114),
    One(374, 114), One(380, 114), One(390, 114), One(400, 114), One(1300, 114), One(1301, 114),
    One(2001, 114), One(2002, 114),
    // two frames: 114, 10003
    Two(120, 114, 10003), Two(121, 114, 10003), Two(122, 114, 10003), Two(123, 114, 10003),
    Two(130, 114, 10003), Two(131, 114, 10003), Two(132, 114, 10003), Two(133, 114, 10003),
    Two(140, 114, 10003), Two(141, 114, 10003), Two(142, 114, 10003), Two(143, 114, 10003),
    Two(150, 114, 10003), Two(151, 114, 10003), Two(152, 114, 10003), Two(153, 114, 10003),
    Two(160, 114, 10003), Two(161, 114, 10003), Two(162, 114, 10003), Two(163, 114, 10003),
    Two(170, 114, 10003), Two(171, 114, 10003), Two(172, 114, 10003), Two(173, 114, 10003),
    Two(180, 114, 10003), Two(181, 114, 10003), Two(182, 114, 10003), Two(183, 114, 10003),
    Two(190, 114, 10003), Two(191, 114, 10003), Two(192, 114, 10003), Two(193, 114, 10003),
    Two(200, 114, 10003), Two(201, 114, 10003), Two(202, 114, 10003), Two(203, 114, 10003),
    // two frames: 114, 10004
    Two(220, 114, 10004), Two(221, 114, 10004), Two(230, 114, 10004), Two(240, 114, 10004),
    Two(251, 114, 10004), Two(252, 114, 10004), Two(253, 114, 10004), Two(280, 114, 10004),
    Two(281, 114, 10004), Two(283, 114, 10004), Two(286, 114, 10004), Two(290, 114, 10004),
    Two(291, 114, 10004), Two(320, 114, 10004), Two(321, 114, 10004), Two(322, 114, 10004),
    Two(323, 114, 10004), Two(324, 114, 10004), Two(330, 114, 10004), Two(331, 114, 10004),
    Two(410, 114, 10004), Two(411, 114, 10004), Two(412, 114, 10004), Two(424, 114, 10004),
    Two(425, 114, 10004), Two(426, 114, 10004), Two(428, 114, 10004), Two(430, 114, 10004),
    Two(431, 114, 10004), Two(432, 114, 10004), Two(433, 114, 10004), Two(460, 114, 10004),
    Two(461, 114, 10004), Two(462, 114, 10004), Two(463, 114, 10004), Two(464, 114, 10004),
    Two(470, 114, 10004), Two(471, 114, 10004), Two(472, 114, 10004), Two(473, 114, 10004),
    Two(474, 114, 10004), Two(475, 114, 10004), Two(480, 114, 10004), Two(481, 114, 10004),
    Two(490, 114, 10004), Two(491, 114, 10004), Two(492, 114, 10004), Two(493, 114, 10004),
    Two(494, 114, 10004), Two(495, 114, 10004), Two(500, 114, 10004), Two(501, 114, 10004),
    Two(510, 114, 10004), Two(511, 114, 10004), Two(520, 114, 10004), Two(530, 114, 10004),
    Two(531, 114, 10004), Two(540, 114, 10004), Two(550, 114, 10004), Two(551, 114, 10004),
    Two(560, 114, 10004), Two(570, 114, 10004), Two(571, 114, 10004), Two(572, 114, 10004),
    Two(573, 114, 10004), Two(580, 114, 10004), Two(581, 114, 10004), Two(590, 114, 10004),
    Two(591, 114, 10004), Two(592, 114, 10004), Two(600, 114, 10004), Two(601, 114, 10004),
    Two(610, 114, 10004), Two(611, 114, 10004), Two(620, 114, 10004), Two(641, 114, 10004),
    // one frame: 113
    One(1101, 113), One(1102, 113), One(1103, 113), One(1107, 113), One(1108, 113),
    One(1109, 113), One(1113, 113), One(1114, 113), One(1115, 113), One(1125, 113),
    One(1126, 113), One(1127, 113), One(1137, 113), One(1138, 113), One(1139, 113),
    One(1201, 113), One(1203, 113), One(1204, 113), One(1302, 113), One(1303, 113),
    One(2003, 113), One(2004, 113),
    // one frame: 156
    One(1100, 156), One(1104, 156), One(1105, 156), One(1106, 156), One(1111, 156),
    One(1112, 156), One(1116, 156), One(1117, 156), One(1118, 156), One(1128, 156),
    One(1129, 156), One(1130, 156), One(1140, 156), One(1141, 156), One(1142, 156),
    One(1202, 156), One(1205, 156), One(1206, 156),
    {0, 0, {0, 0, 0, 0, 0}},
};

const PictureFrameRow* FindPictureRow(uint32_t code)
{
    if (code == 0)
        return nullptr;
    for (const PictureFrameRow* row = PictureFrameTable; row->code != 0; ++row)
        if (row->code == code)
            return row;
    return nullptr;
}

uint16_t NextPictureFrame(const PictureFrameRow& row, uint16_t shown)
{
    size_t count = row.count == 0 ? 1 : (row.count > 5 ? 5 : row.count);
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) {
        if (row.frames[i] == shown) {
            at = i;
            break;
        }
    }
    return row.frames[at + 1 < count ? at + 1 : 0];
}

uint16_t DefaultPicture(const StatusSummary& summary, uint16_t fallback)
{
    if (summary.entries == nullptr || summary.entryCount == 0)
        return fallback;
    uint16_t picture = fallback;
    bool chosen = false;
    for (uint32_t i = 0; i < summary.entryCount; ++i) {
        const StatusEntry& entry = summary.entries[i];
        if (entry.iconId == 120) {
            picture = chosen ? MarkAttention : entry.mark;
        } else if (entry.iconId == 117) {
            picture = MarkNotice;
        } else if (entry.iconId == ErrorIconId || entry.iconId == ErrorIconAltId) {
            picture = MarkAttention;
            break;
        } else {
            picture = MarkAttention;
        }
        chosen = true;
    }
    return picture;
}

namespace {

const StatusEntry* EntryAt(const StatusSummary* summary, int index)
{
    if (summary == nullptr || summary->entries == nullptr || index < 0 ||
        static_cast<uint32_t>(index) >= summary->entryCount)
        return nullptr;
    return &summary->entries[index];
}

}  // namespace

PictureStep StepPictureFrame(StatusSummary& summary, int index, uint16_t shownPicture)
{
    const StatusEntry* entry = EntryAt(&summary, index);
    if (entry == nullptr)
        return PictureNoEntry;
    const PictureFrameRow* row = FindPictureRow(entry->code);
    if (row == nullptr) {
        summary.pictureId = DefaultPicture(summary, summary.pictureId);
        return PictureSteady;
    }
    uint16_t next = NextPictureFrame(*row, shownPicture);
    summary.pictureId = next;
    return next == shownPicture ? PictureSteady : PictureChanged;
}

bool PictureIsStale(const StatusSummary* summary, int index, uint16_t shownPicture)
{
    const StatusEntry* entry = EntryAt(summary, index);
    if (entry == nullptr)
        return false;
    const PictureFrameRow* row = FindPictureRow(entry->code);
    return row != nullptr && NextPictureFrame(*row, shownPicture) != shownPicture;
}
