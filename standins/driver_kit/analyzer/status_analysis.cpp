// The analysis of the printer's status. Conditions that need the operator come
// first, then what the printer is doing, then notices about the ink. The reply's
// head alone is enough; the DOC items add the media type and any condition the
// head does not carry. Nothing is read beyond the bytes given.
#include "status_analysis.h"

#include <cstring>

#include "picture_frame_table.h"
#include "status_reply_format.h"
#include "status_summary.h"

namespace {

uint16_t Big16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

void Clear(StatusAnalysis* out, uint32_t lastCounter, CatalogLanguage language)
{
    memset(out, 0, sizeof(*out));
    out->language = language < CatalogLanguageCount ? language : CatalogEnglish;
    out->counter = lastCounter;
    out->icon1015 = NoIndicatorIcon;
    out->icon1016 = NoIndicatorIcon;
    out->icon1017 = NoIndicatorIcon;
    out->icon1018 = NoIndicatorIcon;
    out->levelCode = LevelCodeUnknown;
}

size_t Length16(const char16_t* text)
{
    size_t n = 0;
    while (text[n])
        n++;
    return n;
}

// The line's text: the table's text, or its document form with the job's name,
// which is shortened with an ellipsis so that the line keeps 127 characters.
void FormatLineText(const StatusMessageInfo& info, const JobInfo* job, CatalogLanguage language, char16_t* text)
{
    const bool named = info.documentText[language] && job && job->active && job->documentChars;
    const char16_t* pattern = named ? info.documentText[language] : info.text[language];
    size_t limit = StatusLineChars - 1;
    size_t fixed = Length16(pattern) - (named ? 2 : 0);
    size_t room = fixed < limit ? limit - fixed : 0;
    size_t n = 0;
    for (const char16_t* p = pattern; *p && n < limit; p++) {
        if (named && p[0] == u'%' && p[1] == u's') {
            size_t take = job->documentChars;
            bool shorten = take > room;
            if (shorten)
                take = room > 0 ? room - 1 : 0;
            for (size_t i = 0; i < take && n < limit; i++)
                text[n++] = job->document[i];
            if (shorten && n < limit)
                text[n++] = u'\u2026';
            p++;
            continue;
        }
        text[n++] = *p;
    }
    text[n] = 0;
}

void AddLine(StatusAnalysis* out, StatusMessage message, const JobInfo* job, uint16_t value = 0)
{
    if (out->lineCount >= MaxStatusLines)
        return;
    const StatusMessageInfo& info = MessageInfo(message);
    StatusLine& line = out->lines[out->lineCount++];
    line.message = message;
    line.code = info.code;
    line.mark = info.mark;
    line.iconId = info.iconId;
    line.value = value;
    FormatLineText(info, job, out->language, line.text);
}

void Finish(StatusAnalysis* out)
{
    // The first frame of the first line's code; the monitor steps the frames itself.
    const PictureFrameRow* row = out->lineCount ? FindPictureFrames(out->lines[0].code) : nullptr;
    out->pictureId = row ? row->frames[0] : 0;
}

}  // namespace

uint16_t LevelCodeForPercent(uint8_t percent)
{
    if (percent == ReplyLevelUnknown)
        return LevelCodeUnknown;
    unsigned tens = (percent > 100 ? 100u : percent + 5u) / 10u;  // nearest ten
    static const uint16_t kCodes[11] = {109, 110, 159, 160, 161, 162, 163, 164, 165, 166, 167};
    return kCodes[tens > 10 ? 10 : tens];
}

void AnalyzeLinkState(uint8_t state, uint32_t lastCounter, StatusAnalysis* out, CatalogLanguage language)
{
    Clear(out, lastCounter, language);
    switch (state) {
    case LinkNoData:
        AddLine(out, MsgNoData, nullptr);
        break;
    case LinkWaiting:
        AddLine(out, MsgWaiting, nullptr);
        break;
    case LinkBusy:
        AddLine(out, MsgPortBusy, nullptr);
        break;
    default:
        AddLine(out, MsgLinkFailed, nullptr);
        out->icon1018 = IconStop;
        break;
    }
    Finish(out);
}

void AnalyzeStatusReply(const uint8_t* reply, size_t length, const JobInfo& job, uint32_t lastCounter,
                        StatusAnalysis* out, CatalogLanguage language)
{
    Clear(out, lastCounter, language);
    if (!reply || length == 0) {
        AddLine(out, MsgNoData, nullptr);
        Finish(out);
        return;
    }
    if (length < ReplyHeadSize || reply[0] != ReplyMagic[0] || reply[1] != ReplyMagic[1] ||
        reply[ReplyKindOffset] > KindOffline) {
        AddLine(out, MsgReplyUnreadable, nullptr);
        Finish(out);
        return;
    }

    const uint8_t kind = reply[ReplyKindOffset];
    const uint8_t phase = reply[ReplyPhaseOffset];
    uint16_t errors = Big16(reply + ReplyErrorsOffset);
    const uint16_t warnings = Big16(reply + ReplyWarningsOffset);
    const uint16_t pagesDone = Big16(reply + ReplyPagesDoneOffset);
    const uint16_t pagesTotal = Big16(reply + ReplyPagesTotalOffset);
    uint8_t level = reply[ReplyLevelOffset];
    const uint16_t jobId = Big16(reply + ReplyJobIdOffset);
    out->counter = (static_cast<uint32_t>(Big16(reply + ReplyCounterOffset)) << 16) |
                   Big16(reply + ReplyCounterOffset + 2);

    // DOC items up to "DSC:" (or the end of the reply when it is cut).
    bool labelsLoaded = false;
    uint8_t mediaType = 0;
    bool paused = phase == PhasePaused, cancelling = phase == PhaseCancelling;
    for (size_t at = ReplyHeadSize; at + 4 <= length; at++) {
        if (memcmp(reply + at, ReplyDocTag, 4) != 0)
            continue;
        for (size_t item = at + 4; item + 2 <= length; item += 2) {
            if (item + 4 <= length && memcmp(reply + item, ReplyDscTag, 4) == 0)
                break;
            uint8_t value = reply[item + 1];
            switch (reply[item]) {
            case DocLabelsLoaded: labelsLoaded = true; mediaType = value; break;
            case DocLabelsOut: errors |= ErrorLabelsOut; break;
            case DocCoverOpen: errors |= ErrorCoverOpen; break;
            case DocOffline: errors |= ErrorOffline; break;
            case DocPaused: paused = true; break;
            case DocCancelling: cancelling = true; break;
            default: break;
            }
        }
        break;
    }
    if (warnings & WarningLevelUnknown)
        level = ReplyLevelUnknown;

    // The job shown: the printer's, numbered as the spooler numbers it while the
    // language monitor has announced a job (the number the user sees in the queue).
    const bool jobShown = pagesTotal > 0;
    const bool spoolerNumber = job.active && job.jobId > 0 && job.jobId <= 0xFFFF;
    if (jobShown) {
        out->headlineValue = spoolerNumber ? static_cast<uint16_t>(job.jobId) : jobId;
        out->progressDone = pagesDone;
        out->progressTotal = pagesTotal;
        out->pairFirst = pagesDone;
        out->pairSecond = pagesTotal;
    }
    const JobInfo* named = &job;

    // What needs the operator.
    if (kind == KindOffline || (errors & ErrorOffline)) {
        AddLine(out, MsgOffline, nullptr);
        out->icon1018 = IconStop;
    }
    if (errors & ErrorLabelsOut) {
        AddLine(out, MsgLabelsOut, nullptr);
        out->icon1015 = IconError;
    }
    if (errors & ErrorCoverOpen) {
        AddLine(out, MsgCoverOpen, nullptr);
        out->icon1016 = IconError;
    }
    if (paused)
        AddLine(out, MsgPaused, nullptr);
    const bool stopped = out->lineCount > 0;

    // What the printer is doing.
    if (cancelling) {
        AddLine(out, MsgCancelling, nullptr);
    } else if (phase == PhaseMaintenance) {
        AddLine(out, MsgMaintenance, nullptr);
    } else if (stopped) {
        if (jobShown && pagesDone < pagesTotal)
            AddLine(out, MsgJobWaiting, named);
    } else if (phase == PhasePrinting || kind == KindPrinting) {
        AddLine(out, MsgPrinting, named);
    } else if (phase == PhaseReceiving) {
        AddLine(out, MsgReceiving, named);
    } else if (phase == PhaseJobDone && jobShown) {
        AddLine(out, MsgJobDone, named);
    } else if (job.active && kind == KindReady) {
        AddLine(out, MsgJobSent, named);
        if (spoolerNumber) {
            out->headlineValue = static_cast<uint16_t>(job.jobId);
            out->progressTotal = static_cast<uint16_t>(job.pages <= 0xFFFF ? job.pages : 0xFFFF);
        }
    } else {
        AddLine(out, MsgReady, nullptr);
    }

    // Notices about the ink.
    out->levelCode = LevelCodeForPercent(level);
    if (level == ReplyLevelUnknown) {
        AddLine(out, MsgLevelUnknown, nullptr);
        out->icon1017 = IconInformation;
    } else if ((warnings & WarningLowLevel) || level <= LowLevelPercent) {
        AddLine(out, MsgLowLevel, nullptr, level > 100 ? 100 : level);
        out->icon1017 = IconWarning;
    }

    // The label roll: loaded or out, and its media type while the printer reports one.
    out->labelChoice = (errors & ErrorLabelsOut) ? 0 : 1;
    out->labelValue = labelsLoaded ? mediaType : 0;
    if (errors & ErrorLabelsOut)
        out->labelValue = 1;  // the roll to load: labels
    Finish(out);
}
