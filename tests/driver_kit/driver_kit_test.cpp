// The driver kit's analyzer, catalogue and driver UI as the monitor binds them:
// by plain name, each entry point looked up by name and called with WINAPI. The
// program lies beside the libraries and the help file.
//   driver_kit_test [--bench kr905bench.exe] [--language en|de]
//     the contracts of KR905AN (as it ships: no test switch), KR905DI and
//     KR905UI; with --bench also the driver folder of a spooler printer;
//     --language names the language the catalogue must answer in (the test's
//     environment chooses it)
//   driver_kit_test --help-file
//     every topic the analyzer names, and the monitor's two topics, opened in
//     the help file with HTML Help
#include <windows.h>

#include <winspool.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench_client.h"
#include "catalogue_texts.h"
#include "driver_kit_binding.h"
#include "entry_point.h"
#include "job_notification.h"
#include "picture_frame_table.h"
#include "status_messages.h"
#include "status_reply_format.h"
#include "status_summary.h"
#include "test_support.h"
#include "unique_owners.h"
#include "win32_test.h"

namespace {

using HtmlHelpWFn = HWND(WINAPI*)(HWND, const wchar_t*, UINT, DWORD_PTR);

// Filled by test_binding and used by the later tests. The module stays loaded until the program
// ends, because the function pointers, and the texts an analysis returns, belong to it.
struct Analyzer {
    UniqueModule module;
    AnalyzerEntryPoints entries;
} an;

// ReadCatalogText calls through these pointers without a check, so test_binding has to run before
// anything that reads a text.
struct Catalogue {
    UniqueModule module;
    CatalogueEntryPoints entries;
} di;

// Null means the option was not given: without a bench program test_driver_path returns at once,
// and without a language the tests accept whichever one the user's UI language selects.
const char* benchProgram = nullptr;
const char* expectedLanguage = nullptr;

// Null gives an empty string. Each unit from 0x80 up becomes one '?', so the length is kept while
// the result stays plain ASCII for messages and comparisons.
std::string Narrow(const wchar_t* text)
{
    std::string out;
    for (; text && *text; text++)
        out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

// Each library by its plain name, each entry point by name, as the monitor binds them.
void test_binding()
{
    // A plain name goes through the loader's search order, which is why the program has to lie
    // beside the libraries.
    an.module.reset(LoadLibraryW(L"KR905AN.dll"));
    ok(an.module.IsValid(), "KR905AN.dll loads by name: %lu\n", GetLastError());
    ok(BindAnalyzerEntryPoints(an.module.get(), &an.entries), "all eight analyzer entry points are exported by name\n");

    di.module.reset(LoadLibraryW(L"KR905DI.dll"));
    ok(di.module.IsValid(), "KR905DI.dll loads by name: %lu\n", GetLastError());
    ok(BindCatalogueEntryPoints(di.module.get(), &di.entries),
       "the three catalogue entry points are exported by name\n");

    // This module is released at the end of the test; test_cleaning_dialog loads the library again
    // for itself.
    UniqueModule ui(LoadLibraryW(L"KR905UI.dll"));
    ok(ui.IsValid() && BindEntryPoint<CleaningInkPassRefFn>(ui.get(), "CleaningInkPassRef"),
       "KR905UI.dll loads by name and exports CleaningInkPassRef\n");
}

// The monitor's two-call read: the size, then the text into size + 2 zeroed bytes.
std::wstring ReadCatalogText(HANDLE mapping, int id, DWORD* reportedSize)
{
    // Sizes are in bytes and leave out the terminating zero. "Cancel Printing" has 15 characters:
    // the first call gives 30, the buffer gets 16 zeroed units, and the second call is offered 32
    // bytes and must report 30 again.
    DWORD size = 0;
    di.entries.DifmGetRealDataStr(mapping, id, nullptr, &size);
    *reportedSize = size;
    // The extra zeroed unit terminates the string even when the read writes nothing but the
    // characters themselves.
    std::vector<wchar_t> buffer(size / 2 + 1, 0);
    DWORD capacity = size + 2;
    di.entries.DifmGetRealDataStr(mapping, id, buffer.data(), &capacity);
    ok(capacity == size, "text %d: the read reports %lu bytes, the size call %lu\n", id, capacity, size);
    return std::wstring(buffer.data());
}

void test_catalogue()
{
    if (!di.entries.DifmMapper)
        return;
    // Each refused call differs from the accepted one in a single argument, so both the number and
    // the name are shown to be checked.
    ok(!di.entries.DifmMapper(126, L"KR905") && !di.entries.DifmMapper(127, L"KR906"),
       "another catalogue is refused\n");
    HANDLE mapping = di.entries.DifmMapper(127, L"KR905");
    ok(mapping != 0, "the catalogue maps\n");

    // The expected language comes from the same Windows setting that the library is to follow, so
    // the loop below works in either language.
    CatalogLanguage language = LanguageForUiLanguage(GetUserDefaultUILanguage());
    if (expectedLanguage)
        ok(language == (strcmp(expectedLanguage, "de") == 0 ? CatalogGerman : CatalogEnglish),
           "the user's UI language %04x chooses the catalogue's language %s\n", GetUserDefaultUILanguage(),
           expectedLanguage);
    // The table linked into this program is the reference for what the library returns.
    size_t count = 0;
    const CatalogEntry* entries = CatalogEntries(&count);
    for (size_t i = 0; i < count; i++) {
        DWORD size = 0;
        std::wstring text = ReadCatalogText(mapping, entries[i].id, &size);
        const char16_t* expected = entries[i].texts[language];
        // The sizes are compared first, so memcmp runs only when both texts have the same length.
        // It can compare them directly because wchar_t and char16_t are both two bytes on Windows.
        ok(size == std::char_traits<char16_t>::length(expected) * 2 && text.size() * 2 == size &&
               memcmp(text.data(), expected, size) == 0,
           "text %u reads back whole (%lu bytes): %s\n", entries[i].id, size, Narrow(text.c_str()).c_str());
    }
    DWORD size = 0;
    std::wstring title = ReadCatalogText(mapping, 4805, &size);
    ok(title.size() < 64, "text 4805 has %u characters\n", static_cast<unsigned>(title.size()));
    if (expectedLanguage && strcmp(expectedLanguage, "de") == 0)
        ok(Narrow(ReadCatalogText(mapping, 4808, &size).c_str()) == "Druck abbrechen", "German texts\n");
    else if (expectedLanguage)
        ok(Narrow(ReadCatalogText(mapping, 4808, &size).c_str()) == "Cancel Printing", "English texts\n");

    // A buffer smaller than the text gets what fits; an unknown number is empty.
    wchar_t small[4] = {L'x', L'x', L'x', L'x'};
    // Six bytes are three characters. The fourth element keeps its 'x' as a guard: a fourth
    // character, or a terminating zero written after the third, would overwrite it.
    DWORD capacity = 6;
    di.entries.DifmGetRealDataStr(mapping, 4808, small, &capacity);
    ok(capacity == 6 && small[3] == L'x', "a 6-byte buffer gets 3 characters and nothing more (%lu)\n", capacity);
    // The starting value of 99 makes sure that the 0 checked below was written by the call.
    size = 99;
    di.entries.DifmGetRealDataStr(mapping, 4806, nullptr, &size);
    ok(size == 0, "a number the catalogue does not hold has size 0 (%lu)\n", size);
    ok(di.entries.DifmUnMapper(127, mapping), "the mapping ends\n");
}

// Builds the bytes of a status reply for GetCommandData. "cover" and "printing" add their own
// fields to the shared level, model and items; another name gives the shared part alone.
std::vector<uint8_t> Reply(const char* what)
{
    StatusReplyFields fields;
    fields.level = 100;
    fields.docItems = {DocLabelsLoaded, 1, DocLevel, 100};
    fields.model = "KR905 LP";
    if (strcmp(what, "cover") == 0) {
        fields.kind = KindStopped;
        fields.phase = PhaseCoverOpen;
        fields.errors = ErrorCoverOpen;
        fields.docItems.push_back(DocCoverOpen);
        fields.docItems.push_back(0);
    } else if (strcmp(what, "printing") == 0) {
        fields.kind = KindPrinting;
        fields.phase = PhasePrinting;
        // The four numbers differ from each other, so test_command_data can tell if two of them
        // change places on the way through the analyzer.
        fields.pagesDone = 1;
        fields.pagesTotal = 3;
        fields.jobId = 4;
        fields.counter = 10;
    }
    return EncodeStatusReply(fields, ReplyDefaultSize);
}

void test_command_data()
{
    if (!an.entries.GetCommandData)
        return;
    HMODULE resources = nullptr;
    StatusSummary summary;
    // The pattern makes a field that the analysis leaves unset stand out, where zeroed memory
    // could pass for a real result.
    memset(&summary, 0xCC, sizeof(summary));
    std::vector<uint8_t> cover = Reply("cover");
    ok(an.entries.GetCommandData(resources, 0, cover.data(), static_cast<DWORD>(cover.size()), &summary),
       "a status reply is analysed\n");
    // The structure crosses a library boundary, so its layout must agree on both sides. It holds a
    // pointer, hence one size for 64-bit builds and another for 32-bit ones.
    ok(sizeof(summary) == (sizeof(void*) == 8 ? 56u : 52u), "the summary is %u bytes\n",
       static_cast<unsigned>(sizeof(summary)));
    ok(summary.entryCount >= 1 && summary.entries, "the summary has entries (%u)\n", summary.entryCount);
    if (!summary.entryCount || !summary.entries)
        return;
    // This copies the entry but not the strings it points to; those stay in the analyzer's memory.
    const StatusEntry first = summary.entries[0];
    ok(first.code == 220 && first.mark == MarkAttention && first.iconId == ErrorIconId,
       "cover open: code %u, mark %u, icon %u\n", first.code, first.mark, first.iconId);
    // The reply's level of 100 arrives as level code 167, not as the number itself.
    ok(summary.icon1016 == ErrorIconId && summary.icon1015 == NoIndicatorIcon && summary.levelCode == 167,
       "indicators %x %x, level code %u\n", summary.icon1016, summary.icon1015, summary.levelCode);
    // A copy of the characters, needed further down to show that the analyzer's own text has not
    // changed in the meantime.
    std::string text = Narrow(first.text);
    ok(text.find("cover") != std::string::npos, "the entry's text: %s\n", text.c_str());
    // The leading slash matters because the topic is appended directly to "::" to form a help
    // address, as test_help_topics does.
    ok(first.helpTopic && first.helpTopic[0] == L'/', "the entry names a help topic: %s\n",
       Narrow(first.helpTopic).c_str());

    // The entries stay as they are until the next analysis, whatever else is called.
    WakeUpMode mode;
    // The result is of no interest here; the call is made to see whether it disturbs the entries.
    an.entries.GetWakeUpModeRegistratop(L"no such printer", &mode);
    an.entries.SetWindowHandle(GetDesktopWindow());
    ok(summary.entries[0].code == 220 && Narrow(summary.entries[0].text) == text,
       "the entries are unchanged by other calls\n");

    // Kind 2: the link states the monitor tests.
    const uint8_t failed = 0, waiting = 2;
    // For this kind the data is a single byte, the link state.
    an.entries.GetCommandData(resources, 2, &failed, 1, &summary);
    ok(summary.entryCount >= 1 && summary.entries[0].code == 1301, "LinkState 0 gives 1301 (%u)\n",
       summary.entryCount ? summary.entries[0].code : 0);
    an.entries.GetCommandData(resources, 2, &waiting, 1, &summary);
    ok(summary.entryCount >= 1 && summary.entries[0].code == 1302, "LinkState 2 gives 1302 (%u)\n",
       summary.entryCount ? summary.entries[0].code : 0);
    // The earlier cover reply set the level code to 167. A link state carries no level, so the old
    // value must not remain in the summary.
    ok(summary.levelCode == LevelCodeUnknown, "no level without status (%u)\n", summary.levelCode);

    // Kind 1: a job notification names the document of the job shown.
    std::vector<uint8_t> printing = Reply("printing");
    an.entries.GetCommandData(resources, 0, printing.data(), static_cast<DWORD>(printing.size()), &summary);
    // Page 1 of 3 appears twice, as the progress and as the pair, while job id 4 becomes the
    // headline value.
    ok(summary.progressDone == 1 && summary.progressTotal == 3 && summary.headlineValue == 4 &&
           summary.pairFirst == 1 && summary.pairSecond == 3 && summary.counter == 10,
       "printing: progress %u/%u, job %u, counter %u\n", summary.progressDone, summary.progressTotal,
       summary.headlineValue, summary.counter);
    // 17 is the job id that the window gets below, and 13 is the number of characters in "Parcel
    // labels".
    JobNotification job = MakeJobNotification(JobStarted, 17, 3, u"Parcel labels", 13);
    uint8_t bytes[JobNotificationMaxSize];
    size_t size = WriteJobNotification(job, bytes, sizeof(bytes));
    // The notification carries its total length in the four bytes from offset 12. Copying them out
    // avoids a read through a misaligned pointer.
    DWORD ownLength = 0;
    memcpy(&ownLength, bytes + 12, 4);
    // STATIC is a predefined class, so nothing has to be registered. Without WS_VISIBLE the window
    // stays hidden and serves only to receive messages.
    HWND window = CreateWindowW(L"STATIC", L"monitor", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    an.entries.SetWindowHandle(window);
    ok(an.entries.GetCommandData(resources, 1, bytes, ownLength, &summary) && ownLength == size,
       "a job notification is taken with its own length\n");
    // Equal lower and upper filter values pick out this one message. PeekMessageW does not wait,
    // so the post must have been made before GetCommandData returned.
    MSG msg = {};
    ok(PeekMessageW(&msg, window, WM_APP + 8, WM_APP + 8, PM_REMOVE) && msg.wParam == 17 && msg.lParam == 0,
       "the window learns the job id (%u, %ld)\n", static_cast<unsigned>(msg.wParam), static_cast<long>(msg.lParam));
    ok(summary.entryCount >= 1 && Narrow(summary.entries[0].text).find("Parcel labels") != std::string::npos,
       "the job's document is named: %s\n", summary.entryCount ? Narrow(summary.entries[0].text).c_str() : "");
    // The length passed must equal the one stored in the bytes; a single byte more is enough for a
    // refusal.
    ok(!an.entries.GetCommandData(resources, 1, bytes, ownLength + 1, &summary), "a wrong length is refused\n");
    // JobFlagLmol is what turns lParam into 1 in the message below; the start notification had no
    // flag and gave 0.
    JobNotification ended = MakeJobNotification(JobEnded, 17, 0, nullptr, 0, JobFlagLmol);
    size = WriteJobNotification(ended, bytes, sizeof(bytes));
    an.entries.GetCommandData(resources, 1, bytes, static_cast<DWORD>(size), &summary);
    msg = MSG{};
    ok(PeekMessageW(&msg, window, WM_APP + 8, WM_APP + 8, PM_REMOVE) && msg.wParam == 0 && msg.lParam == 1,
       "at the job's end the job id goes back to 0 (%u, %ld)\n", static_cast<unsigned>(msg.wParam),
       static_cast<long>(msg.lParam));
    // The analyzer gives up the handle before the window is destroyed, so that it does not keep
    // one that is no longer valid.
    an.entries.SetWindowHandle(nullptr);
    DestroyWindow(window);
    ok(!an.entries.GetCommandData(resources, 7, bytes, 1, &summary), "an unknown kind is refused\n");
}

// The library as it ships has no test switch: with KR905_TEST_MENU_DUMP set, an
// analysis for a window with a menu bar writes no file.
void test_no_test_switch_in_the_shipped_library()
{
    if (!an.entries.GetCommandData)
        return;
    char folder[MAX_PATH] = {};
    GetTempPathA(sizeof folder, folder);
    std::string dump = std::string(folder) + "kr905-shipped-analyzer-menu-dump.txt";
    // A file left by an earlier run would look like one written now.
    DeleteFileA(dump.c_str());
    SetEnvironmentVariableA("KR905_TEST_MENU_DUMP", dump.c_str());
    // The guard destroys the menu if the window can't be created; otherwise ownership passes to
    // the window and the guard has to let go, or the menu would be destroyed twice.
    UniqueMenu menu(CreateMenu());
    AppendMenuW(menu.get(), MF_STRING, 40001, L"Item");
    HWND window = CreateWindowW(L"STATIC", L"monitor", WS_POPUP, 0, 0, 10, 10, nullptr, menu.get(), nullptr, nullptr);
    if (window != nullptr)
        (void)menu.release();  // the window owns it now
    an.entries.SetWindowHandle(window);
    StatusSummary summary;
    const uint8_t waiting = 2;
    // The analysis has to succeed, because the absence of a file proves nothing if no analysis
    // took place.
    ok(an.entries.GetCommandData(nullptr, 2, &waiting, 1, &summary), "a link state is analysed\n");
    ok(GetFileAttributesA(dump.c_str()) == INVALID_FILE_ATTRIBUTES &&
           GetFileAttributesA((dump + ".part").c_str()) == INVALID_FILE_ATTRIBUTES,
       "the shipped analyzer wrote no menu dump\n");
    an.entries.SetWindowHandle(nullptr);
    DestroyWindow(window);
    // The variable belongs to the whole process and is inherited by programs started later, so it
    // is removed again.
    SetEnvironmentVariableA("KR905_TEST_MENU_DUMP", nullptr);
    DeleteFileA(dump.c_str());
    DeleteFileA((dump + ".part").c_str());
}

// The status lines speak the user's UI language, like the catalogue.
void test_line_language()
{
    if (!an.entries.GetCommandData || !expectedLanguage)
        return;
    StatusSummary summary = {};
    const uint8_t failed = 0;
    an.entries.GetCommandData(nullptr, 2, &failed, 1, &summary);
    std::string text = summary.entryCount ? Narrow(summary.entries[0].text) : "";
    const char* expected = strcmp(expectedLanguage, "de") == 0 ? "Der Drucker antwortet nicht." : "The printer does not answer.";
    // Only the beginning is compared, so the line may go on after the sentence. An empty text is
    // simply unequal.
    ok(text.compare(0, strlen(expected), expected) == 0, "the line reads: %s\n", text.c_str());
}

void test_settings()
{
    if (!an.entries.SetWakeUpModeRegistratop)
        return;
    // The name contains backslashes, a semicolon and a space. Backslashes separate registry keys
    // but are allowed in value names, and the settings are stored as values named after the
    // printer.
    const wchar_t* printer = L"\\\\server\\Label; front";
    WakeUpMode mode = {40009, 2013, 40012}, back = {};
    ok(an.entries.SetWakeUpModeRegistratop(printer, &mode), "the display choices are stored\n");
    ok(an.entries.GetWakeUpModeRegistratop(printer, &back) && memcmp(&mode, &back, sizeof(mode)) == 0,
       "and read back: %lu %lu %lu\n", back.startupChoice, back.topmost, back.displayMode);
    WakeUpMode other = {40008, 0, 40010};
    an.entries.SetWakeUpModeRegistratop(L"another printer", &other);
    ok(an.entries.GetWakeUpModeRegistratop(printer, &back) && back.displayMode == 40012,
       "each printer keeps its own\n");
    // Only the middle field differs from the choices accepted above, so the refusal must come from
    // topmost being 1.
    WakeUpMode bad = {40009, 1, 40012};
    ok(!an.entries.SetWakeUpModeRegistratop(printer, &bad), "values the monitor does not use are refused\n");
    ok(!an.entries.GetWakeUpModeRegistratop(L"never stored", &back), "a printer without settings reports none\n");

    // Left, top, right and bottom: a window 500 wide and 411 high.
    RECT rect = {100, 80, 600, 491}, got = {};
    ok(an.entries.SetWindowPoint(printer, 3, &rect, sizeof(rect)), "the window rectangle is stored\n");
    ok(an.entries.GetWindowPoint(printer, &got, sizeof(got)) && EqualRect(&rect, &got),
       "and read back: %ld %ld %ld %ld\n", got.left, got.top, got.right, got.bottom);
    // Left equals right and top equals bottom, so the area is zero.
    RECT empty = {10, 10, 10, 10};
    ok(!an.entries.SetWindowPoint(printer, 3, &empty, sizeof(empty)), "an empty rectangle is refused\n");
    // A RECT has 16 bytes. The caller states the size of its buffer, and the call must refuse one
    // that does not match.
    ok(!an.entries.GetWindowPoint(printer, &got, 8), "a RECT of another size is refused\n");

    // Values written by something else are checked before the monitor gets them.
    UniqueKey key;
    // Writing to the registry directly goes round the checks of SetWakeUpModeRegistratop, so the
    // reading side has to find the bad value by itself.
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\KR905\\Status Monitor\\Display Choices", 0, nullptr, 0,
                    KEY_SET_VALUE, nullptr, key.put(), nullptr);
    // Four bytes can't hold the three numbers of a WakeUpMode.
    const BYTE shortValue[4] = {1, 2, 3, 4};
    RegSetValueExW(key.get(), L"broken", 0, REG_BINARY, shortValue, sizeof(shortValue));
    ok(!an.entries.GetWakeUpModeRegistratop(L"broken", &back), "a stored value of the wrong size is not reported\n");
}

void test_driver_path()
{
    if (!benchProgram || !an.entries.GetDriverFilePath)
        return;
    std::string error;
    bool started = BenchStart(benchProgram, &error);
    ok(started, "the bench starts: %s\n", error.c_str());
    if (!started)
        return;
    const char* name = "KR905 LP; kit \xC3\xBC";  // UTF-8: a semicolon and an umlaut in the name
    ok(BenchSpoolerAdd(name, "USB001", "KR905 LP Driver", 0, &error), "spooler printer: %s\n", error.c_str());
    std::wstring printer = Wide(name);

    DWORD size = 0;
    // The size is in bytes and includes the terminating zero: a folder of 6 characters gives 14.
    // More than 2 therefore means that the path is not empty.
    ok(an.entries.GetDriverFilePath(printer.c_str(), nullptr, 0, &size) && size > 2, "the size is reported: %lu\n",
       size);
    // Twelve spare units are 24 bytes, which matches the size + 24 offered in the successful call
    // below.
    std::vector<wchar_t> folder(size / 2 + 12, 0);
    DWORD tooSmall = 0;
    // One character too few. The result goes into a variable of its own so that size keeps the
    // correct value for the next call.
    ok(!an.entries.GetDriverFilePath(printer.c_str(), folder.data(), size - 2, &tooSmall), "a short buffer fails\n");
    ok(an.entries.GetDriverFilePath(printer.c_str(), folder.data(), size + 24, &size), "the folder is given\n");
    std::wstring path = folder.data();
    ok(!path.empty() && path.back() != L'\\' && path.size() * 2 + 2 == size, "no trailing backslash: %s\n",
       Narrow(path.c_str()).c_str());
    DWORD attributes = GetFileAttributesW(path.c_str());
    ok(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY), "the folder exists\n");
    // Finding the driver's file shows that this is the folder of this printer's driver and not
    // just some existing folder.
    ok(GetFileAttributesW((path + L"\\kr905bench_driver.dll").c_str()) != INVALID_FILE_ATTRIBUTES,
       "the printer's driver file lies there\n");
    ok(!an.entries.GetDriverFilePath(L"no such printer", nullptr, 0, &size), "an unknown printer has no folder\n");
    ok(an.entries.CheckAccess(printer.c_str()) && !an.entries.CheckAccess(L"no such printer"), "CheckAccess\n");

    // The bench server may take longer than BenchStop waits on a loaded machine.
    bool stopped = BenchStop(&error);
    // Up to 100 rounds of 100 ms add about ten seconds. Each round only asks whether the server
    // still runs and does not repeat the stop.
    for (int i = 0; i < 100 && !stopped; i++) {
        Sleep(100);
        stopped = !BenchIsRunning();
    }
    ok(stopped, "the bench stops: %s\n", error.c_str());
}

// The cleaning dialog opens modal, shows the printer, and closes with Close.
DWORD WINAPI CloseCleaningDialog(void* found)
{
    // Runs on a thread of its own, because the call that opens the dialog does not return until
    // the dialog is closed.
    HWND dialog = WaitForOwnDialog(10000);
    if (dialog == nullptr)
        return 1;
    wchar_t printer[256] = L"";
    GetDlgItemTextW(dialog, 202, printer, 256);
    *static_cast<bool*>(found) = wcsstr(printer, L"Label 7") != nullptr;
    Sleep(300);  // painted
    wchar_t folder[MAX_PATH];
    GetModuleFileNameW(nullptr, folder, MAX_PATH);
    *wcsrchr(folder, L'\\') = 0;
    SaveWindowImage(dialog, std::wstring(folder) + L"\\screenshot-cleaning-dialog.bmp");
    // Posting returns at once and leaves the closing to the dialog's own thread.
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    return 0;
}

void test_cleaning_dialog()
{
    UniqueModule ui(LoadLibraryW(L"KR905UI.dll"));
    auto cleaning = BindEntryPoint<CleaningInkPassRefFn>(ui.get(), "CleaningInkPassRef");
    if (!cleaning)
        return;
    bool shown = false;
    // The thread has to exist before the modal call below, which would otherwise block with nobody
    // to close the dialog.
    UniqueHandle closer(CreateThread(nullptr, 0, CloseCleaningDialog, &shown, 0, nullptr));
    ok(cleaning(nullptr, L"Label 7") == TRUE, "the dialog ran\n");
    // The thread writes to a local variable of this function, so it has to finish before the value
    // is read and before the function returns.
    WaitForSingleObject(closer.get(), 10000);
    ok(shown, "the dialog showed the printer's name\n");
    // No closing thread runs at this point; the call must return without opening a dialog.
    ok(!cleaning(nullptr, L""), "no printer, no dialog\n");
}

// Whether the compiled help file lists the topic in its directory, where each
// file's name is stored after its length (one byte for names shorter than 128).
// The viewer cannot tell: it opens a window for any topic, showing an error page
// for a missing one.
bool TopicInHelpFile(const std::string& helpFile, const std::string& topic)
{
    // "/SOL_INFO.html" has 14 characters, so the search is for a byte of value 14 followed by the
    // name. The length byte keeps the topic from matching the tail of a longer name.
    std::string entry = std::string(1, static_cast<char>(topic.size())) + topic;
    return topic.size() < 128 && helpFile.find(entry) != std::string::npos;
}

// Every topic the analyzer names exists in the help file, and HTML Help opens it.
void test_help_topics()
{
    UniqueModule hhctrl(LoadLibraryW(L"hhctrl.ocx"));
    auto htmlHelp = BindEntryPoint<HtmlHelpWFn>(hhctrl.get(), "HtmlHelpW");
    ok(htmlHelp != nullptr, "HtmlHelpW is found in hhctrl.ocx\n");
    if (!htmlHelp)
        return;
    wchar_t folder[MAX_PATH];
    GetModuleFileNameW(nullptr, folder, MAX_PATH);
    *wcsrchr(folder, L'\\') = 0;
    // The "::" separates the help file from the topic inside it, so this string is only good for
    // addresses; the file itself is read without it.
    std::wstring file = std::wstring(folder) + L"\\KR905SH.chm::";
    std::string helpFile = ReadWholeFile(std::wstring(folder) + L"\\KR905SH.chm");
    ok(helpFile.size() > 1000 && helpFile.compare(0, 4, "ITSF") == 0, "the help file is a compiled help file\n");
    // A check of the search itself: if it found everything, the results for the real topics would
    // mean nothing.
    ok(!TopicInHelpFile(helpFile, "/no_such_topic.html"), "a topic the file lacks is not found\n");

    std::vector<std::string> topics = {"/SOL_INFO.html", "/SMU_CL_S.html"};
    for (int m = 0; m < StatusMessageCount; m++)
        topics.push_back(MessageInfo(static_cast<StatusMessage>(m)).topic);
    for (const std::string& topic : topics) {
        // Widening character by character is enough for topic names in ASCII.
        std::wstring address = file + std::wstring(topic.begin(), topic.end());
        ok(TopicInHelpFile(helpFile, topic), "the help file holds %s\n", topic.c_str());
        HWND viewer = htmlHelp(GetDesktopWindow(), address.c_str(), 0 /* HH_DISPLAY_TOPIC */, 0);
        ok(viewer != nullptr, "HTML Help opens %s\n", topic.c_str());
        if (viewer)
            DestroyWindow(viewer);
    }
    std::wstring missing = std::wstring(folder) + L"\\KR905XX.chm::/SOL_INFO.html";
    ok(htmlHelp(GetDesktopWindow(), missing.c_str(), 0, 0) == nullptr, "a missing help file opens nothing\n");
    // The help windows are closed while hhctrl.ocx is still loaded; its guard releases the library
    // when this function returns.
    htmlHelp(nullptr, nullptr, 0x12 /* HH_CLOSE_ALL */, 0);
}

// Returns the exit code, or 0xFFFFFFFF if the program could not be started. One still running
// after 20 seconds yields STILL_ACTIVE (259), which the callers, expecting 0 or 1, see as a
// failure. The parameter is a copy because CreateProcess takes a writable command line.
DWORD RunProgram(std::string commandLine)
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return 0xFFFFFFFF;
    UniqueHandle process(info.hProcess), thread(info.hThread);
    WaitForSingleObject(process.get(), 20000);
    DWORD exitCode = 0xFFFFFFFF;
    GetExitCodeProcess(process.get(), &exitCode);
    return exitCode;
}

// The language-monitor simulator writes a notification the analyzer takes into
// the monitor's mailslot, and posts the job id to the window with the monitor's title.
void test_language_monitor()
{
    wchar_t folder[MAX_PATH];
    GetModuleFileNameW(nullptr, folder, MAX_PATH);
    *wcsrchr(folder, L'\\') = 0;
    // The quotes keep a folder with spaces together as the program name, and the final space
    // separates it from the arguments added later.
    std::string simulator = "\"" + Narrow(folder) + "\\kr905lmsim.exe\" ";

    // The mailslot has to exist before the simulator writes to it. The first 0 sets no limit on
    // the message size, the second makes a read return at once when nothing waits.
    UniqueHandle slot(CreateMailslotW(L"\\\\.\\mailslot\\Label 9\\lmtosm\\USB009", 0, 0, nullptr));
    ok(slot.IsValid(), "the monitor's mailslot\n");
    ok(RunProgram(simulator + "notify \"Label 9\" USB009 started 31 --pages 2 --document \"Invoice 7\"") == 0,
       "the simulator notifies\n");
    DWORD next = 0, count = 0;
    GetMailslotInfo(slot.get(), nullptr, &next, &count, nullptr);
    // The upper limit is the size of the buffer that the message is read into below.
    ok(count == 1 && next != MAILSLOT_NO_MESSAGE && next <= 1024, "one message waits (%lu bytes)\n", next);
    uint8_t message[1024] = {};
    DWORD read = 0;
    ReadFile(slot.get(), message, sizeof(message), &read, nullptr);
    DWORD ownLength = 0;
    memcpy(&ownLength, message + 12, 4);
    ok(read == next && ownLength == read, "the notification's own length at offset 12 is %lu\n", ownLength);
    StatusSummary summary = {};
    ok(an.entries.GetCommandData && an.entries.GetCommandData(nullptr, 1, message, ownLength, &summary),
       "the analyzer takes the notification\n");

    // The window with the monitor's title: printer, space, text 4805, port.
    std::wstring title;
    {
        HANDLE mapping = di.entries.DifmMapper(127, L"KR905");
        DWORD size = 0;
        // The space after the printer's name is added here, but none is added between the
        // catalogue text and the port.
        title = L"Label 9 " + ReadCatalogText(mapping, 4805, &size) + L"USB009";
        di.entries.DifmUnMapper(127, mapping);
    }
    HWND window = CreateWindowW(L"STATIC", title.c_str(), WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ok(window != nullptr, "a window with the monitor's title\n");
    ok(RunProgram(simulator + "post-job \"Label 9\" USB009 31 --lmol") == 0, "the simulator posts the job id\n");
    MSG msg = {};
    bool got = false;
    // Up to 50 tries with 20 ms between them allow the message about one second to arrive.
    for (int i = 0; i < 50 && !got; i++) {
        got = PeekMessageW(&msg, window, WM_APP + 8, WM_APP + 8, PM_REMOVE) != 0;
        if (!got)
            Sleep(20);
    }
    ok(got && msg.wParam == 31 && msg.lParam == 1, "WM_APP+8 with the job id and the lmol flag (%u, %ld)\n",
       static_cast<unsigned>(msg.wParam), static_cast<long>(msg.lParam));
    // Only the printer's name differs from the successful call, so the window still open must not
    // be taken for the one meant.
    ok(RunProgram(simulator + "post-job \"Label 8\" USB009 31") == 1, "no window, no post\n");
    DestroyWindow(window);

    // Started as the monitor: this program, which records the command line it got.
    std::wstring record = std::wstring(folder) + L"\\started-as-monitor.txt";
    // An old record would end the wait below at once and be checked in place of the new one.
    DeleteFileW(record.c_str());
    std::string self = Narrow(folder) + "\\driver_kit_test.exe";
    // The simulator starts this same executable again; that copy recognises its command line in
    // RecordMonitorStart, writes the record and exits without running a test.
    ok(RunProgram(simulator + "start \"" + self + "\" \"Label 9; left\" USB009 lmol") == 0,
       "the simulator starts the monitor\n");
    std::string commandLine;
    // The started copy writes the record in its own time, so the file is polled for up to ten
    // seconds. Waiting for content, not mere existence, covers the moment when the file is created
    // but still empty.
    for (int i = 0; i < 200 && commandLine.empty(); i++) {
        Sleep(50);
        commandLine = ReadWholeFile(record);
    }
    ok(commandLine == "Label 9; left;USB009;lmol;", "the monitor's command line: [%s]\n", commandLine.c_str());
}

// Started by the language-monitor simulator in place of the monitor: record the
// command line after the program name.
bool RecordMonitorStart()
{
    // The raw command line is used because argv would split "Label 9; left" at its spaces and lose
    // the exact text to be checked.
    const char* line = GetCommandLineA();
    if (!strstr(line, ";lmol;") && !strstr(line, ";lmex;"))
        return false;
    // A quoted program name ends at its closing quote, an unquoted one at the first space. For
    // "C:\\kit\\driver_kit_test.exe" Label 9;USB009;lmol; the record is Label 9;USB009;lmol; once
    // the spaces are skipped. If neither is found, the whole line is recorded.
    const char* tail = line[0] == '"' ? strchr(line + 1, '"') : strchr(line, ' ');
    tail = tail ? tail + 1 : line;
    while (*tail == ' ')
        tail++;
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    *wcsrchr(path, L'\\') = 0;
    UniqueHandle file(CreateFileW((std::wstring(path) + L"\\started-as-monitor.txt").c_str(), GENERIC_WRITE, 0,
                                  nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    WriteFile(file.get(), tail, static_cast<DWORD>(strlen(tail)), &written, nullptr);
    return true;
}

}  // namespace

// Exits with 0 after recording a monitor start; otherwise the result comes from win32_test_finish.
int main(int argc, char** argv)
{
    // This has to come before the options and the tests, or the copy started by
    // test_language_monitor would run the tests itself and start further copies.
    if (RecordMonitorStart())
        return 0;
    bool help = false;
    for (int i = 1; i < argc; i++) {
        // An option that needs a value but comes last is ignored, as are unknown arguments.
        if (strcmp(argv[i], "--bench") == 0 && i + 1 < argc)
            benchProgram = argv[++i];
        else if (strcmp(argv[i], "--language") == 0 && i + 1 < argc)
            expectedLanguage = argv[++i];
        else if (strcmp(argv[i], "--help-file") == 0)
            help = true;
    }
    // The help topics are tested alone: with this option none of the other tests run.
    if (help) {
        RUN_TEST(test_help_topics);
        return win32_test_finish();
    }
    // Comes first because it loads the libraries and fills the entry points that the following
    // tests call.
    RUN_TEST(test_binding);
    RUN_TEST(test_catalogue);
    RUN_TEST(test_line_language);
    // A German run ends after the language checks. test_command_data, for one, looks for the
    // English word "cover" in the analyzer's text.
    if (!expectedLanguage || strcmp(expectedLanguage, "de") != 0) {
        RUN_TEST(test_command_data);
        RUN_TEST(test_no_test_switch_in_the_shipped_library);
        RUN_TEST(test_settings);
        RUN_TEST(test_driver_path);
        RUN_TEST(test_cleaning_dialog);
        RUN_TEST(test_language_monitor);
    }
    return win32_test_finish();
}
