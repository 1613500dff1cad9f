// The table of status lines, in English and German. Texts say what happened and
// what to do, within the 127 characters a status line holds (a test checks the
// lengths, also with a document name put in).
#include "status_messages.h"

#include "status_summary.h"

namespace {

// MessageInfo indexes this table by StatusMessage value, so the rows must stay in the enum's
// order. A row left out at the end would still compile, but its text pointers would be null and
// FormatLineText would read through them. Both text pairs are indexed by CatalogLanguage, English
// first. The second pair is used only while an active job has a name; null there means the plain
// text is used. Codes need not be unique: 1303 serves both MsgNoData and MsgReplyUnreadable, so
// tell lines apart by message. The first line's code also selects the picture.
const StatusMessageInfo kMessages[StatusMessageCount] = {
    // MsgOffline
    {100, MarkAttention, IconStop, "/status_offline.html",
     {u"The printer is offline. Press the Online button on the printer to go on printing.",
      u"Der Drucker ist offline. Dr\u00FCcken Sie die Online-Taste am Drucker, um weiterzudrucken."},
     {nullptr, nullptr}},
    // MsgLabelsOut
    {120, MarkAttention, IconError, "/status_labels_out.html",
     {u"The printer is out of labels. Load a new label roll and close the cover; printing goes on by itself.",
      u"Die Etiketten sind aufgebraucht. Legen Sie eine neue Rolle ein und schlie\u00DFen Sie die Abdeckung; "
      u"der Druck geht weiter."},
     {nullptr, nullptr}},
    // MsgCoverOpen
    {220, MarkAttention, IconError, "/status_cover_open.html",
     {u"The printer cover is open. Close the cover until it clicks; printing goes on by itself.",
      u"Die Abdeckung ist offen. Schlie\u00DFen Sie sie, bis sie einrastet; der Druck geht dann von selbst "
      u"weiter."},
     {nullptr, nullptr}},
    // MsgPaused
    {10, MarkAttention, IconWarning, "/status_paused.html",
     {u"Printing is paused. Press Pause on the printer, or choose Printer > Resume Printing, to go on.",
      u"Der Druck ist angehalten. Dr\u00FCcken Sie Pause am Drucker oder w\u00E4hlen Sie Drucker > Druck "
      u"fortsetzen."},
     {nullptr, nullptr}},
    // MsgJobWaiting
    {1107, MarkNotice, IconWarning, "/status_job_waiting.html",
     {u"The print job is waiting. It goes on with the interrupted label once the problem is solved.",
      u"Der Druckauftrag wartet und setzt mit dem unterbrochenen Etikett fort, sobald das Problem behoben ist."},
     {u"\u201C%s\u201D is waiting. It goes on with the interrupted label once the problem is solved.",
      u"\u201E%s\u201C wartet und setzt mit dem unterbrochenen Etikett fort, sobald das Problem behoben ist."}},
    // MsgCancelling
    {2, MarkNotice, IconInformation, "/status_cancelling.html",
     {u"The print job is being cancelled. The printer is ready again in a moment.",
      u"Der Druckauftrag wird abgebrochen. Der Drucker ist gleich wieder bereit."},
     {nullptr, nullptr}},
    // MsgMaintenance
    {1105, MarkNotice, IconInformation, "/status_maintenance.html",
     {u"A maintenance run is in progress. Wait until it has finished before you print.",
      u"Eine Wartung l\u00E4uft. Warten Sie, bis sie beendet ist, bevor Sie drucken."},
     {nullptr, nullptr}},
    // MsgReceiving
    {1100, 0, IconInformation, "/status_receiving.html",
     {u"Receiving print data from the computer.", u"Druckdaten werden vom Computer empfangen."},
     {u"Receiving \u201C%s\u201D from the computer.", u"\u201E%s\u201C wird vom Computer empfangen."}},
    // MsgPrinting
    {1104, 0, IconInformation, "/status_printing.html", {u"The printer is printing.", u"Der Drucker druckt."},
     {u"Printing \u201C%s\u201D.", u"\u201E%s\u201C wird gedruckt."}},
    // MsgJobDone
    {1102, 0, IconInformation, "/status_job_done.html",
     {u"The print job has finished. Take the printed labels from the printer.",
      u"Der Druckauftrag ist fertig. Nehmen Sie die gedruckten Etiketten aus dem Drucker."},
     {u"\u201C%s\u201D has finished printing. Take the printed labels from the printer.",
      u"\u201E%s\u201C ist fertig gedruckt. Nehmen Sie die Etiketten aus dem Drucker."}},
    // MsgJobSent
    {1101, 0, IconInformation, "/status_job_sent.html",
     {u"A print job is on its way to the printer.", u"Ein Druckauftrag ist unterwegs zum Drucker."},
     {u"\u201C%s\u201D is on its way to the printer.", u"\u201E%s\u201C ist unterwegs zum Drucker."}},
    // MsgReady
    {1201, 0, IconInformation, "/status_ready.html",
     {u"The printer is ready to print.", u"Der Drucker ist druckbereit."}, {nullptr, nullptr}},
    // MsgLowLevel (the catalogue's value text follows: " (8% left).")
    {2000, MarkNotice, IconWarning, "/status_low_level.html",
     {u"Ink is running low. Keep a new ink cartridge at hand",
      u"Die Tinte geht zur Neige. Halten Sie eine neue Tintenpatrone bereit"},
     {nullptr, nullptr}},
    // MsgLevelUnknown
    {11, MarkNotice, IconInformation, "/status_level_unknown.html",
     {u"The ink level cannot be read. Check that the ink cartridge is firmly in place.",
      u"Der Tintenstand ist nicht lesbar. Pr\u00FCfen Sie, ob die Tintenpatrone fest sitzt."},
     {nullptr, nullptr}},
    // MsgLinkFailed
    {1301, MarkAttention, IconStop, "/status_no_connection.html",
     {u"The printer does not answer. Check that it is switched on and that its cable or network is connected.",
      u"Der Drucker antwortet nicht. Pr\u00FCfen Sie, ob er eingeschaltet ist und Kabel oder Netzwerk "
      u"verbunden sind."},
     {nullptr, nullptr}},
    // MsgNoData
    {1303, MarkNotice, IconWarning, "/status_no_data.html",
     {u"The printer sent no status. The monitor keeps asking; check the connection if this stays.",
      u"Der Drucker hat keinen Status gesendet. Der Monitor fragt weiter; pr\u00FCfen Sie sonst die "
      u"Verbindung."},
     {nullptr, nullptr}},
    // MsgWaiting
    {1302, 0, IconInformation, "/status_waiting.html",
     {u"Waiting for the printer to report its status.", u"Warten auf den Status des Druckers."},
     {nullptr, nullptr}},
    // MsgPortBusy
    {1202, MarkNotice, IconInformation, "/status_port_busy.html",
     {u"Another program is using the printer's port. The status is shown again when it has finished.",
      u"Ein anderes Programm verwendet den Anschluss des Druckers. Der Status erscheint wieder, wenn es "
      u"fertig ist."},
     {nullptr, nullptr}},
    // MsgReplyUnreadable
    {1303, MarkNotice, IconWarning, "/status_unreadable.html",
     {u"The printer's status could not be read completely. The monitor tries again in a moment.",
      u"Der Status des Druckers kam unvollst\u00E4ndig an. Der Monitor fragt gleich erneut."},
     {nullptr, nullptr}},
};

}  // namespace

// Returns a reference into the constant table, valid for the whole run, so callers need not copy
// the row. AddLine takes code, mark and icon from it and FormatLineText expands the text. In a
// document form, %s gives way to the job's name, cut to what the line has left: "Printing “%s”."
// has 12 fixed characters, leaving 115 of 127, so a 120-character name becomes 114 characters and
// an ellipsis. Longer wording in a row therefore shortens the names shown. Row order does not rank
// the lines; the order of the AddLine calls in the analysis does.
const StatusMessageInfo& MessageInfo(StatusMessage message)
{
    // A value at or past StatusMessageCount gets the row of MsgReplyUnreadable instead of reading
    // beyond the array, so a caller always receives a row with texts in both languages. That row
    // has no document form, so the fallback line never carries a job's name. The line AddLine
    // builds still stores the message value it was passed, while its code, mark, icon and text
    // come from the fallback row.
    return kMessages[message < StatusMessageCount ? message : MsgReplyUnreadable];
}
