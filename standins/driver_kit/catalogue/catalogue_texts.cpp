// The catalogue's texts. Menu entries carry their access keys; prompts say what
// will happen and ask; patterns take unsigned numbers (%u) except the shortcut
// message, which takes a signed count (%d).
#include "catalogue_texts.h"

namespace {

// Holds every text as a constant table row and answers lookups by number and language, with no
// state that changes after load. A UI language id is first reduced to a catalogue language; that
// value then picks the column of the row whose number matches. Columns follow the order of
// CatalogLanguage, English first, so a new language needs a new column in each row. The arguments
// string must agree with the conversions of both texts, in the same order, since one set of
// arguments serves either language: "uu" goes with "%u of %u" and "%u von %u". A doubled %% prints
// a percent sign and takes no argument, so 4851 is just "u".
const CatalogEntry kEntries[] = {
    // Target command dialog (feed labels): title.
    {4791, "", {u"Feed Labels", u"Etiketten vorschieben"}},
    // Labels of the main window's controls.
    {4796, "", {u"Print job", u"Druckauftrag"}},
    {4797, "", {u"Job number:", u"Auftragsnummer:"}},
    {4798, "", {u"Labels:", u"Etiketten:"}},
    {4799, "", {u"Labels printed:", u"Gedruckt:"}},
    {4800, "", {u"Label roll:", u"Etikettenrolle:"}},
    {4801, "", {u"Media type:", u"Medientyp:"}},
    {4802, "", {u"Progress", u"Stand"}},
    {4803, "", {u"Printer", u"Drucker"}},
    {4804, "", {u"Status picture", u"Statusbild"}},
    // Middle of the main window's title: printer, space, this, port.
    {4805, "", {u"Status Monitor - ", u"Statusmonitor - "}},
    // Middle of the tray tip: printer, space, this, line break, port.
    {4807, "", {u"Status Monitor on", u"Statusmonitor an"}},
    {4808, "", {u"Cancel Printing", u"Druck abbrechen"}},
    {4809, "", {u"What Should I Do?", u"Was ist zu tun?"}},
    {4810, "", {u"Printer status", u"Druckerstatus"}},
    {4811, "", {u"Printer status - please check", u"Druckerstatus - bitte pr\u00FCfen"}},
    {4812, "", {u"Ink remaining", u"Verbleibende Tinte"}},
    {4813, "", {u"Full", u"Voll"}},
    {4814, "", {u"Empty", u"Leer"}},
    // Menu bar: pop-up titles and entries.
    {4815, "", {u"&Startup", u"&Start"}},
    {4816, "", {u"Do &Not Start with Windows", u"&Nicht mit Windows starten"}},
    {4817, "", {u"Start with &Windows", u"Mit &Windows starten"}},
    {4818, "", {u"&View", u"&Ansicht"}},
    {4819, "", {u"&Window", u"&Fenster"}},
    {4820, "", {u"&Taskbar", u"&Taskleiste"}},
    {4821, "", {u"&Notification Area", u"&Infobereich"}},
    {4822, "", {u"Always on &Top", u"Immer im &Vordergrund"}},
    {4823, "", {u"&Printer", u"&Drucker"}},
    {4824, "", {u"&Resume Printing", u"Druck &fortsetzen"}},
    {4826, "", {u"&Feed Labels...", u"&Etiketten vorschieben..."}},
    {4827, "", {u"&Help", u"&Hilfe"}},
    {4828, "", {u"&Help Topics", u"&Hilfethemen"}},
    {4829, "", {u"&About KR905 Status Monitor...", u"&Info \u00FCber KR905 Statusmonitor..."}},
    {4830, "", {u"&Maintenance", u"&Wartung"}},
    {4831, "", {u"Run &Maintenance...", u"&Wartung starten..."}},
    // About dialog.
    {4832, "", {u"About KR905 Status Monitor", u"Info \u00FCber KR905 Statusmonitor"}},
    {4833, "", {u"OK", u"OK"}},
    // Patterns of the status texts.
    {4834, "u", {u"No. %u", u"Nr. %u"}},
    {4835, "uu", {u"%u of %u", u"%u von %u"}},
    {4836, "u", {u"%u", u"%u"}},
    {4838, "", {u"Loaded", u"Eingelegt"}},
    {4839, "", {u"Empty", u"Leer"}},
    {4840, "u", {u"Type %u", u"Typ %u"}},
    // Prompts.
    {4841, "",
     {u"Cancel the print job? Labels that have not been printed yet will not be printed.",
      u"Druckauftrag abbrechen? Noch nicht gedruckte Etiketten werden nicht mehr gedruckt."}},
    {4842, "", {u"Cancel Printing", u"Druck abbrechen"}},
    {4843, "",
     {u"Resume printing the paused job? Make sure the labels and the cover are in place first.",
      u"Den angehaltenen Auftrag fortsetzen? Pr\u00FCfen Sie vorher Etiketten und Abdeckung."}},
    {4845, "",
     {u"Feed the chosen number of blank labels now?",
      u"Jetzt die gew\u00E4hlte Anzahl leerer Etiketten vorschieben?"}},
    {4846, "", {u"Printer Command", u"Druckerbefehl"}},
    {4847, "",
     {u"The status monitor cannot start. Restart the computer; if this happens again, reinstall the printer driver.",
      u"Der Statusmonitor kann nicht starten. Starten Sie den Computer neu; tritt der Fehler wieder auf, "
      u"installieren Sie den Druckertreiber neu."}},
    {4848, "d",
     {u"The printer name is too long for a startup shortcut. Rename the printer to at most %d characters "
      u"and try again.",
      u"Der Druckername ist f\u00FCr eine Autostart-Verkn\u00FCpfung zu lang. Benennen Sie den Drucker "
      u"auf h\u00F6chstens %d Zeichen um und versuchen Sie es erneut."}},
    {4850, "", {u"&About KR905 Status Monitor...", u"&Info \u00FCber KR905 Statusmonitor..."}},
    // Added to status lines: a percentage (codes of 2000 and more), labels done of total.
    {4851, "u", {u" (%u%% left).", u" (noch %u %%)."}},
    {4853, "uu", {u"(label %u of %u)", u"(Etikett %u von %u)"}},
    // Feed labels dialog: controls 1054 to 1063.
    {4932, "",
     {u"Feeds blank labels through the printer, for example to line up a new label roll or to check "
      u"that labels come out cleanly.\r\n\r\nChoose One label, or Several labels and how many. Then "
      u"click Feed. The printer must be ready and not printing.",
      u"Schiebt leere Etiketten durch den Drucker, zum Beispiel um eine neue Etikettenrolle "
      u"auszurichten oder zu pr\u00FCfen, ob die Etiketten sauber herauskommen.\r\n\r\nW\u00E4hlen "
      u"Sie Ein Etikett oder Mehrere Etiketten und die Anzahl. Klicken Sie dann auf Vorschieben. Der "
      u"Drucker muss bereit sein und darf nicht drucken."}},
    {4933, "", {u"&One label", u"&Ein Etikett"}},
    {4934, "", {u"&Several labels:", u"&Mehrere Etiketten:"}},
    {4935, "", {u"&8 labels", u"&8 Etiketten"}},
    {4936, "", {u"&4 labels", u"&4 Etiketten"}},
    {4937, "", {u"&2 labels", u"&2 Etiketten"}},
    {4938, "", {u"&1 label", u"&1 Etikett"}},
    {4939, "", {u"&Feed", u"&Vorschieben"}},
    {4940, "", {u"&Close", u"&Schlie\u00DFen"}},
    {4941, "", {u"&Help", u"&Hilfe"}},
    // Pop-up help of controls 1055 to 1063.
    {5382, "", {u"Feeds a single blank label.", u"Schiebt ein einzelnes leeres Etikett vor."}},
    {5383, "",
     {u"Feeds the number of blank labels you choose below.",
      u"Schiebt die unten gew\u00E4hlte Anzahl leerer Etiketten vor."}},
    {5384, "", {u"Feeds eight blank labels.", u"Schiebt acht leere Etiketten vor."}},
    {5385, "", {u"Feeds four blank labels.", u"Schiebt vier leere Etiketten vor."}},
    {5386, "", {u"Feeds two blank labels.", u"Schiebt zwei leere Etiketten vor."}},
    {5387, "", {u"Feeds one blank label.", u"Schiebt ein leeres Etikett vor."}},
    {5388, "",
     {u"Asks you to confirm, then sends the feed command to the printer.",
      u"Fragt nach Ihrer Best\u00E4tigung und sendet dann den Vorschub an den Drucker."}},
    {5389, "",
     {u"Closes this dialog. Labels already fed stay fed.",
      u"Schlie\u00DFt dieses Fenster. Bereits vorgeschobene Etiketten bleiben vorgeschoben."}},
    {5390, "", {u"Opens the help topic for this dialog.", u"\u00D6ffnet die Hilfe zu diesem Fenster."}},
    // Maintenance run.
    {5614, "",
     {u"Start a maintenance run now? The printer cleans its print head and cannot print for a few seconds.",
      u"Jetzt eine Wartung starten? Der Drucker reinigt den Druckkopf und kann einige Sekunden nicht drucken."}},
    {5615, "", {u"Maintenance", u"Wartung"}},
};

}  // namespace

// Looks at the primary language alone and ignores the regional part, so an unlisted language ends
// up as English instead of failing. DifmMapper ORs the result into the low half of its handle, and
// IsMapping accepts only values below CatalogLanguageCount there, so the result must stay a valid
// column number.
CatalogLanguage LanguageForUiLanguage(uint16_t languageId)
{
    // The primary language number Windows defines as LANG_GERMAN, written out because this source
    // does without the Windows headers.
    const uint16_t primaryGerman = 0x07;
    // A Windows language id keeps the primary language in its low 10 bits and the regional variant
    // above them. German (Germany) 0x0407 and German (Austria) 0x0C07 both mask to 0x07 and give
    // German; English (US) 0x0409 masks to 0x09 and gives English.
    return (languageId & 0x3FF) == primaryGerman ? CatalogGerman : CatalogEnglish;
}

// The result points at a string literal, so it stays valid while the module is loaded and must not
// be freed. Patterns come back unfilled: 4834 in German gives "Nr. %u", and the caller does the
// formatting. The id is 16 bits wide, so a wider number has to be range-checked before the cast,
// as DifmGetRealDataStr does; otherwise 65536 + 4833 would wrap to 4833 and find the text "OK".
const char16_t* CatalogText(uint16_t id, CatalogLanguage language)
{
    // Keeps the index below inside texts: the enum has a byte behind it, so a cast can produce 2
    // or more, CatalogLanguageCount included. Such a value reads as English.
    if (language >= CatalogLanguageCount)
        language = CatalogEnglish;
    // The numbers have gaps (4805 is followed by 4807), so an id can't serve as an index and the
    // rows are searched from the top. Row order doesn't affect the result as long as numbers are
    // unique; with a duplicate, the first row would win and hide the later one.
    for (const CatalogEntry& entry : kEntries)
        if (entry.id == id)
            return entry.texts[language];
    // Null marks an unknown number, such as 4806, and sets it apart from a row whose text is
    // empty. DifmGetRealDataStr turns it into a length of 0 and FALSE.
    return nullptr;
}

// Writes the row count through `count` without a check, so the pointer must not be null. The count
// is worked out from the array's own size and follows when rows are added or removed.
const CatalogEntry* CatalogEntries(size_t* count)
{
    *count = sizeof(kEntries) / sizeof(kEntries[0]);
    // Hands out the table itself, not a copy: read-only, in source order, and not to be freed by
    // the caller.
    return kEntries;
}
