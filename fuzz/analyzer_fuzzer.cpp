// Fuzz target "analyzer": the analyzer's reading of what the monitor hands it.
// The first byte chooses the kind (0 a status reply, 1 a job notification, then
// the reply again with the job, 2 a link state); the rest is held in an
// exact-size heap copy so that a read past it is caught. Every summary must keep
// the monitor's rules: codes of the picture table, texts of at most 127
// characters, error icons only on lines that pop the window up, a level code
// the monitor can show.
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz_input.h"
#include "job_notification.h"
#include "picture_frame_table.h"
#include "status_analysis.h"
#include "status_summary.h"

namespace {

void CheckAnalysis(const StatusAnalysis& analysis)
{
    FUZZ_CHECK(analysis.lineCount >= 1 && analysis.lineCount <= MaxStatusLines);
    for (size_t i = 0; i < analysis.lineCount; i++) {
        const StatusLine& line = analysis.lines[i];
        FUZZ_CHECK(FindPictureFrames(line.code) != nullptr);
        size_t length = 0;
        while (length < StatusLineChars && line.text[length])
            length++;
        FUZZ_CHECK(length > 0 && length <= StatusEntryTextMax);
        if (line.iconId == ErrorIconId || line.iconId == ErrorIconAltId)
            FUZZ_CHECK(line.mark == MarkAttention);
    }
    FUZZ_CHECK(analysis.levelCode == LevelCodeUnknown || LevelPercent(analysis.levelCode) >= 0);
    FUZZ_CHECK(analysis.pictureId == FindPictureFrames(analysis.lines[0].code)->frames[0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    uint8_t kind = data[0] % 3;
    size--;
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
    if (size)
        memcpy(bytes.get(), data + 1, size);

    static StatusAnalysis analysis;
    static JobInfo job;
    memset(&job, 0, sizeof(job));
    if (kind == 2) {
        AnalyzeLinkState(size ? bytes[0] : 0, 0, &analysis);
        CheckAnalysis(analysis);
        return 0;
    }
    if (kind == 1) {
        // The monitor passes the notification's own length field (offset 12).
        size_t length = size;
        if (size >= 16) {
            uint32_t field = bytes[12] | (bytes[13] << 8) | (bytes[14] << 16) | (static_cast<uint32_t>(bytes[15]) << 24);
            if (field <= size)
                length = field;
        }
        static JobNotification notification;
        if (ReadJobNotification(bytes.get(), length, &notification)) {
            FUZZ_CHECK(notification.documentChars <= JobDocumentMaxChars);
            ApplyJobNotification(notification, &job);
            uint8_t again[JobNotificationMaxSize];
            FUZZ_CHECK(WriteJobNotification(notification, again, sizeof(again)) == length);
        }
    }
    AnalyzeStatusReply(bytes.get(), size, job, 0, &analysis);
    CheckAnalysis(analysis);
    return 0;
}
