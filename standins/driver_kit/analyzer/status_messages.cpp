// The table of status lines. Texts say what happened and what to do, within the
// 127 characters a status line holds (a test checks the lengths).
#include "status_messages.h"

#include "status_summary.h"

namespace {

const StatusMessageInfo kMessages[StatusMessageCount] = {
    // MsgOffline
    {100, MarkAttention, IconStop, "/status_offline.html",
     u"The printer is offline. Press the Online button on the printer to go on printing.", nullptr},
    // MsgLabelsOut
    {120, MarkAttention, IconError, "/status_labels_out.html",
     u"The printer is out of labels. Load a new label roll and close the cover; printing goes on by itself.",
     nullptr},
    // MsgCoverOpen
    {220, MarkAttention, IconError, "/status_cover_open.html",
     u"The printer cover is open. Close the cover until it clicks; printing goes on by itself.", nullptr},
    // MsgPaused
    {10, MarkAttention, IconWarning, "/status_paused.html",
     u"Printing is paused. Press Pause on the printer, or choose Printer > Resume Printing, to go on.",
     nullptr},
    // MsgJobWaiting
    {1107, MarkNotice, IconWarning, "/status_job_waiting.html",
     u"The print job is waiting. It goes on with the interrupted label once the problem is solved.",
     u"\u201C%s\u201D is waiting. It goes on with the interrupted label once the problem is solved."},
    // MsgCancelling
    {2, MarkNotice, IconInformation, "/status_cancelling.html",
     u"The print job is being cancelled. The printer is ready again in a moment.", nullptr},
    // MsgMaintenance
    {1105, MarkNotice, IconInformation, "/status_maintenance.html",
     u"A maintenance run is in progress. Wait until it has finished before you print.", nullptr},
    // MsgReceiving
    {1100, 0, IconInformation, "/status_receiving.html",
     u"Receiving print data from the computer.", u"Receiving \u201C%s\u201D from the computer."},
    // MsgPrinting
    {1104, 0, IconInformation, "/status_printing.html", u"The printer is printing.", u"Printing \u201C%s\u201D."},
    // MsgJobDone
    {1102, 0, IconInformation, "/status_job_done.html",
     u"The print job has finished. Take the printed labels from the printer.",
     u"\u201C%s\u201D has finished printing. Take the printed labels from the printer."},
    // MsgJobSent
    {1101, 0, IconInformation, "/status_job_sent.html",
     u"A print job is on its way to the printer.", u"\u201C%s\u201D is on its way to the printer."},
    // MsgReady
    {1201, 0, IconInformation, "/status_ready.html", u"The printer is ready to print.", nullptr},
    // MsgLowLevel
    {2000, MarkNotice, IconWarning, "/status_low_level.html",
     u"Ink is running low. Keep a new ink cartridge at hand", nullptr},
    // MsgLevelUnknown
    {11, MarkNotice, IconInformation, "/status_level_unknown.html",
     u"The ink level cannot be read. Check that the ink cartridge is firmly in place.", nullptr},
    // MsgLinkFailed
    {1301, MarkAttention, IconStop, "/status_no_connection.html",
     u"The printer does not answer. Check that it is switched on and that its cable or network is connected.",
     nullptr},
    // MsgNoData
    {1303, MarkNotice, IconWarning, "/status_no_data.html",
     u"The printer sent no status. The monitor keeps asking; check the connection if this stays.", nullptr},
    // MsgWaiting
    {1302, 0, IconInformation, "/status_waiting.html", u"Waiting for the printer to report its status.",
     nullptr},
    // MsgPortBusy
    {1202, MarkNotice, IconInformation, "/status_port_busy.html",
     u"Another program is using the printer's port. The status is shown again when it has finished.",
     nullptr},
    // MsgReplyUnreadable
    {1303, MarkNotice, IconWarning, "/status_unreadable.html",
     u"The printer's status could not be read completely. The monitor tries again in a moment.", nullptr},
};

}  // namespace

const StatusMessageInfo& MessageInfo(StatusMessage message)
{
    return kMessages[message < StatusMessageCount ? message : MsgReplyUnreadable];
}
