// Jobs on the real monitor window under Wine, with the whole driver kit and a
// bench printer read through the kit's port library: when a monitor closes by
// itself after a job (the language-monitor simulator starts it and reports the
// job's start and end; the analyzer passes the job id on as MsgJobId), and the
// job's labels told alike by the status list and the job box while it prints.
#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "kit_session.h"
#include "monitor_fixture.h"
#include "private_messages.h"
#include "status_display.h"
#include "win32_test.h"

namespace {

constexpr DWORD CloseWaitMs = 8000;
const char kPrinter[] = "MonJobEnd P";
const char kPort[] = "USB004";
const char kJobId[] = "7";
const wchar_t kTitle[] = L"MonJobEnd P Status Monitor - USB004";
const wchar_t kOffline[] = L"The printer is offline.";

std::string gKitFolder;  // the driver kit's libraries, with a trailing '\\'

// Who starts the monitor: the language monitor (lmex or lmol), the user, or the
// language monitor and then the user, whose second start hands over and ends.
enum class Start { LanguageMonitor, LanguageMonitorLmol, User, HandedOverToUser };

struct JobEndCase {
    const char* name;
    Start start;
    const char* afterJob;      // bench step once the job has printed, before its end is reported; or null
    const wchar_t* shownLine;  // the list's first line after that step
    bool closes;               // the monitor closes after the end is reported
    const char* clearing;      // a step after that, then the monitor closes; or null
};

// Starts the monitor for job 7 as the case says; its window, or null.
HWND StartForJob(const JobEndCase& c, const std::string& kit, MonitorRun* userRun)
{
    std::string monitor = kit + "KR905MON.exe";
    if (c.start == Start::User) {
        KitStart start = UserKitStart(kit, kPrinter, kPort);
        start.firstLine = nullptr;
        KitMonitor user;
        if (!StartKitMonitor(start, &user))
            return nullptr;
        *userRun = user.run;
        if (RunLanguageMonitor(gKitFolder, {"notify", kPrinter, kPort, "started", kJobId}))
            return user.window;
        return nullptr;
    }
    std::vector<std::string> job = {"job", monitor, kPrinter, kPort, kJobId, "--pages", "2"};
    if (c.start == Start::LanguageMonitorLmol)
        job.push_back("--lmol");
    HWND window = RunLanguageMonitor(gKitFolder, job) ? WaitForWindow(kTitle, WindowWaitMs) : nullptr;
    if (window != nullptr && c.start == Start::HandedOverToUser) {
        bool started = StartMonitor(kit, UserStartLine(kPrinter, kPort), userRun);
        DWORD code = WaitMonitorExit(userRun, 10000);
        ok(started && code == 1, "%s: the user's second start gave %lu\n", c.name, code);
    }
    return window;
}

// The automatic close after a job: a language-monitor start closes once its job
// has ended, also when the end is reported after the printer went back to ready,
// unless an error entry is shown (then once it is gone); a user's start never
// closes, nor does one the user started again (the hand-over); an lmol start
// with a job id turns the cancel button on at ready.
void test_close_after_job()
{
    const JobEndCase cases[] = {
        {"end-after-ready", Start::LanguageMonitor, nullptr, kJobDone, true, nullptr},
        {"end-while-offline", Start::LanguageMonitor, "offline", kOffline, false, "online"},
        {"user-start", Start::User, nullptr, kJobDone, false, nullptr},
        {"handed-over-to-user", Start::HandedOverToUser, nullptr, kJobDone, false, nullptr},
        {"lmol-end-after-ready", Start::LanguageMonitorLmol, nullptr, kJobDone, true, nullptr},
    };
    std::string kit = PrepareWholeKit("job_end", gKitFolder);
    for (const JobEndCase& c : cases) {
        std::string error;
        BenchScenario(kPort, "recover; idle", &error);
        MonitorRun userRun;
        HWND window = StartForJob(c, kit, &userRun);
        ok(window != nullptr, "%s: no window\n", c.name);
        if (window == nullptr) {
            EndMonitor(&userRun);
            continue;
        }
        HANDLE process = MonitorProcessOf(window);
        HWND list = GetDlgItem(window, CtlStatusList);
        std::wstring line = WaitForFirstLine(list, kJobSent, 10000);
        ok(line == kJobSent, "%s: job not announced: %ls\n", c.name, line.c_str());
        if (c.start == Start::LanguageMonitorLmol) {
            // Ready with a job id in the lmol way: the cancel button comes on.
            ok(WaitFor(CancelEnabled, window, TwoCyclesMs), "%s: cancel stays off at ready\n", c.name);
            SaveScreenshot((std::string("job-") + c.name + "-cancel-on").c_str());
        }

        ok(BenchScenario(kPort, "print 2 pages at 2 page/s", &error), "%s: print: %s\n", c.name, error.c_str());
        line = WaitForFirstLine(list, kJobDone, 6000);
        ok(line.compare(0, wcslen(kJobDone), kJobDone) == 0, "%s: job not done: %ls\n", c.name, line.c_str());
        if (c.afterJob != nullptr) {
            ok(BenchNow(kPort, c.afterJob, &error), "%s: %s: %s\n", c.name, c.afterJob, error.c_str());
            line = WaitForFirstLine(list, c.shownLine, TwoCyclesMs);
            ok(line.compare(0, wcslen(c.shownLine), c.shownLine) == 0, "%s: %ls\n", c.name, line.c_str());
        }
        Sleep(TwoCyclesMs);  // two or more replies of the same kind in a row
        ok(WaitProcessExit(process, 0) == STILL_ACTIVE, "%s: closed before the job's end\n", c.name);

        std::vector<std::string> end = {"notify", kPrinter, kPort, "ended", kJobId};
        if (c.start == Start::LanguageMonitorLmol)
            end.push_back("--lmol");
        RunLanguageMonitor(gKitFolder, end);
        DWORD code = WaitProcessExit(process, c.closes ? CloseWaitMs : TwoCyclesMs + 1000);
        ok(c.closes ? code == 1 : code == STILL_ACTIVE, "%s: exit code %lu after the job's end\n", c.name, code);
        if (code == STILL_ACTIVE)
            SaveScreenshot((std::string("job-") + c.name + "-stays").c_str());
        if (c.clearing != nullptr && code == STILL_ACTIVE) {
            ok(BenchNow(kPort, c.clearing, &error), "%s: %s: %s\n", c.name, c.clearing, error.c_str());
            code = WaitProcessExit(process, CloseWaitMs);
            ok(code == 1, "%s: exit code %lu after %s\n", c.name, code, c.clearing);
        }
        if (code == STILL_ACTIVE) {
            PostMessageW(window, MsgShutdown, 0, 0);
            ok(WaitProcessExit(process, 15000) == 1, "%s: the shutdown failed\n", c.name);
        }
        if (process != nullptr)
            CloseHandle(process);
        WaitMonitorExit(&userRun, 5000);
        EndMonitor(&userRun);
        Sleep(500);
    }
}

// The job's labels "N of M" of a list line ("... (label N of M)") or of the job box.
bool ListLabels(const std::wstring& line, unsigned* done, unsigned* total)
{
    size_t at = line.find(L"(label ");
    return at != std::wstring::npos && swscanf(line.c_str() + at, L"(label %u of %u)", done, total) == 2;
}

bool BoxLabels(const std::wstring& text, unsigned* done, unsigned* total)
{
    return swscanf(text.c_str(), L"%u of %u", done, total) == 2;
}

std::wstring ControlText(HWND window, int id)
{
    wchar_t text[256] = {};
    GetDlgItemTextW(window, id, text, 256);
    return text;
}

// While a job prints, runs out of labels and goes on after they are loaded, the
// list's "(label N of M)" and the job box's "N of M" come from the same reply.
void test_labels_agree()
{
    std::string kit = PrepareWholeKit("job_end", gKitFolder);
    std::string error;
    BenchScenario(kPort, "recover; idle", &error);
    KitStart start = UserKitStart(kit, kPrinter, kPort);
    KitMonitor monitor;
    if (StartKitMonitor(start, &monitor)) {
        HWND window = monitor.window;
        HWND list = monitor.list;
        ok(BenchScenario(kPort, "start 8 pages at 1 page/s; wait 2.5s; labels out; wait 3s; labels in", &error),
           "print: %s\n", error.c_str());
        unsigned compared = 0, differed = 0;
        std::wstring lastList, lastBox;
        DWORD start = GetTickCount();
        while (GetTickCount() - start < 11000) {
            std::wstring before = ListItemCount(list) > 0 ? ListItemText(list, 0) : L"";
            std::wstring box = ControlText(window, CtlProgressText);
            std::wstring after = ListItemCount(list) > 0 ? ListItemText(list, 0) : L"";
            unsigned listDone = 0, listTotal = 0, boxDone = 0, boxTotal = 0;
            if (before == after && ListLabels(before, &listDone, &listTotal) &&
                BoxLabels(box, &boxDone, &boxTotal)) {
                ++compared;
                if (listDone != boxDone || listTotal != boxTotal) {
                    if (differed++ == 0)
                        SaveScreenshot("job-labels-differ");
                    lastList = before;
                    lastBox = box;
                }
            }
            Sleep(50);
        }
        ok(compared >= 20, "only %u samples showed the job's labels\n", compared);
        ok(differed == 0, "%u of %u samples differ, last: list '%ls', job box '%ls'\n", differed, compared,
           lastList.c_str(), lastBox.c_str());
        SaveScreenshot("job-labels-after-reload");
        CloseMonitor(monitor.window, &monitor.run, "labels agree");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (!ReadMonitorPaths(argc, argv) || argc < 5) {
        printf("usage: kr905_monitor_job_test KR905MON.exe kr905bench.exe stub-folder kit-folder\n");
        return 2;
    }
    gKitFolder = FolderArgument(argv[4]);
    if (SetUpKitPrinters(gKitFolder, {{kPrinter, kPort}})) {
        win32_test::run("close_after_job", test_close_after_job);
        win32_test::run("labels_agree", test_labels_agree);
    }
    std::string error;
    BenchStop(&error);
    return win32_test::finish();
}
