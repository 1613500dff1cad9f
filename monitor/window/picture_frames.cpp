// The stepping of the main picture through its frames once a second: a one-frame
// code shows its picture steadily, a two-frame code alternates between its frames.
#include "picture_frames.h"

// Picks the picture id for a status entry. StepPictureFrame finds the frame row by the entry's
// code and stores the next frame in the summary, while PictureIsStale makes the same test without
// storing. Codes without a row go to DefaultPicture, which weighs all entries. There is no frame
// counter: the position is found from the picture now shown.
uint16_t NextPictureFrame(const PictureFrameRow& row, uint16_t shown)
{
    // Held to 1 to 5 to keep the index inside the row. With two frames, the second leads back to
    // index 0.
    size_t count = row.frameCount == 0 ? 1 : (row.frameCount > 5 ? 5 : row.frameCount);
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
    // Order matters: icons 120 then 117 end with MarkNotice, 117 then 120 with MarkAttention.
    for (uint32_t i = 0; i < summary.entryCount; ++i) {
        const StatusEntry& entry = summary.entries[i];
        if (entry.iconId == 120) {
            picture = chosen ? MarkAttention : entry.mark;
        } else if (entry.iconId == 117) {
            picture = MarkNotice;
        } else if (entry.iconId == ErrorIconId || entry.iconId == ErrorIconAltId) {
            picture = MarkAttention;
            // Stops here, or a later 117 would replace the error's mark.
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
    // The sign is tested before the cast, which would turn -1 into a huge index.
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
    const PictureFrameRow* row = FindPictureFrames(entry->code);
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
    const PictureFrameRow* row = FindPictureFrames(entry->code);
    return row != nullptr && NextPictureFrame(*row, shownPicture) != shownPicture;
}
