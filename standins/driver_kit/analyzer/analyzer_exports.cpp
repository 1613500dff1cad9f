// GetCommandData, SetWindowHandle and CheckAccess of KR905AN.dll. The analysis
// result lives in one process-wide record: the entry array and its texts handed
// to the monitor stay valid until the next GetCommandData call. The monitor calls
// from its window's thread only.
#include "analyzer_library.h"

#include <winspool.h>

#include <cstring>

#include "job_notification.h"
#include "menu_state_dump.h"
#include "status_analysis.h"
#include "unique_owners.h"

namespace {

constexpr size_t TopicChars = 64;
constexpr size_t KeptReplySize = 4096;  // the analysis reads no further than this

struct AnalyzerState {
    StatusEntry entries[MaxStatusLines];
    wchar_t texts[MaxStatusLines][StatusLineChars];
    wchar_t topics[MaxStatusLines][TopicChars];
    StatusAnalysis analysis;
    JobInfo job;
    uint32_t lastCounter;
    // What the summary was last made from, so a job notification can redo it
    // (before any status: waiting for it).
    bool lastWasReply;
    bool hasLinkState;
    uint8_t lastLinkState;
    size_t lastReplyLength;
    uint8_t lastReply[KeptReplySize];
    HWND window;
};

AnalyzerState gAnalyzer = {};

void Publish(StatusSummary* summary)
{
    const StatusAnalysis& a = gAnalyzer.analysis;
    for (size_t i = 0; i < a.lineCount; i++) {
        const StatusLine& line = a.lines[i];
        static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 texts");
        memcpy(gAnalyzer.texts[i], line.text, sizeof(line.text));
        const char* topic = MessageInfo(line.message).topic;
        size_t n = 0;
        for (; topic[n] && n + 1 < TopicChars; n++)
            gAnalyzer.topics[i][n] = static_cast<wchar_t>(topic[n]);
        gAnalyzer.topics[i][n] = 0;

        StatusEntry& entry = gAnalyzer.entries[i];
        memset(&entry, 0, sizeof(entry));
        entry.code = line.code;
        entry.mark = line.mark;
        entry.iconId = line.iconId;
        entry.text = gAnalyzer.texts[i];
        entry.value = line.value;
        entry.helpTopic = gAnalyzer.topics[i];
    }

    memset(summary, 0, sizeof(*summary));
    summary->headlineValue = a.headlineValue;
    summary->progressDone = a.progressDone;
    summary->progressTotal = a.progressTotal;
    summary->counter = a.counter;
    summary->pictureId = a.pictureId;
    summary->icon1018 = a.icon1018;
    summary->icon1017 = a.icon1017;
    summary->icon1016 = a.icon1016;
    summary->icon1015 = a.icon1015;
    summary->levelCode = a.levelCode;
    summary->entryCount = static_cast<uint32_t>(a.lineCount);
    summary->entries = gAnalyzer.entries;
    summary->labelChoice = a.labelChoice;
    summary->labelValue = a.labelValue;
    summary->pairFirst = a.pairFirst;
    summary->pairSecond = a.pairSecond;
}

// The lines speak the catalogue's language: the user's UI language.
// The monitor's window learns the spooler's job id and the language monitor's
// way (WM_APP+8) from the notification; at the job's end the id goes back to 0,
// so that a monitor the language monitor started can close after the job.
void ReportJobToWindow(const JobNotification& notification)
{
    const UINT jobIdMessage = WM_APP + 8;
    if (!gAnalyzer.window || !IsWindow(gAnalyzer.window))
        return;
    WPARAM jobId = notification.event == JobEnded ? 0 : notification.jobId;
    PostMessageW(gAnalyzer.window, jobIdMessage, jobId, (notification.flags & JobFlagLmol) ? 1 : 0);
}

void AnalyzeLast()
{
    CatalogLanguage language = LanguageForUiLanguage(GetUserDefaultUILanguage());
    if (gAnalyzer.lastWasReply) {
        AnalyzeStatusReply(gAnalyzer.lastReply, gAnalyzer.lastReplyLength, gAnalyzer.job,
                           gAnalyzer.lastCounter, &gAnalyzer.analysis, language);
    } else {
        AnalyzeLinkState(gAnalyzer.hasLinkState ? gAnalyzer.lastLinkState : static_cast<uint8_t>(LinkWaiting),
                         gAnalyzer.lastCounter, &gAnalyzer.analysis, language);
    }
    gAnalyzer.lastCounter = gAnalyzer.analysis.counter;
}

}  // namespace

BOOL WINAPI GetCommandData(HMODULE resourceLibrary, DWORD kind, const void* data, DWORD length,
                           StatusSummary* summary)
{
    if (!summary)
        return FALSE;
    switch (kind) {
    case CommandStatusReply:
        gAnalyzer.lastWasReply = true;
        gAnalyzer.lastReplyLength = data ? (length < KeptReplySize ? length : KeptReplySize) : 0;
        if (gAnalyzer.lastReplyLength)
            memcpy(gAnalyzer.lastReply, data, gAnalyzer.lastReplyLength);
        break;
    case CommandJobNotification: {
        static JobNotification notification;
        if (!data || !ReadJobNotification(static_cast<const uint8_t*>(data), length, &notification))
            return FALSE;  // the summary keeps what it showed
        bool current = notification.event != JobEnded || notification.jobId == gAnalyzer.job.jobId;
        ApplyJobNotification(notification, &gAnalyzer.job);
        if (current)
            ReportJobToWindow(notification);
        break;
    }
    case CommandLinkState:
        if (!data || length < 1)
            return FALSE;
        gAnalyzer.lastWasReply = false;
        gAnalyzer.hasLinkState = true;
        gAnalyzer.lastLinkState = *static_cast<const uint8_t*>(data);
        break;
    default:
        return FALSE;
    }
    AnalyzeLast();
    Publish(summary);
    DumpMenuStatesForTest(gAnalyzer.window);
    return TRUE;
}

BOOL WINAPI SetWindowHandle(HWND window)
{
    gAnalyzer.window = window;
    return TRUE;
}

// Whether the current user may use the printer (open it for printing).
BOOL WINAPI CheckAccess(const wchar_t* printerName)
{
    if (!printerName || !*printerName)
        return FALSE;
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ACCESS_USE};
    UniquePrinter printer;
    return OpenPrinterW(const_cast<wchar_t*>(printerName), printer.put(), &defaults) ? TRUE : FALSE;
}
