// The event messages of KR905HOST: each event id has its text in the message
// table linked into the executable, with the event's three strings put in. Where
// the platform keeps an event log (not under Wine), an event of the service's
// source is also read back and formatted with the executable.
//   service_messages_test <KR905HOST.exe>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "service_fixture.h"
#include "service_messages.h"
#include "unique_owners.h"
#include "win32_test.h"

namespace {

HMODULE host;

struct EventCase {
    DWORD id;
    const char* what;      // the second string, as the service passes it
    const char* sentence;  // the start of the message's own text
};

const EventCase kEvents[] = {
    {EventDispatcherFailed, "StartServiceCtrlDispatcher failed.",
     "The service could not connect to the service control manager."},
    {EventStatusReportFailed, "SetServiceStatus", "The service could not report its state"},
    {EventPipeSecurityFailed, "pipe security", "The service could not set up its status pipe"},
    {EventPipeNameTaken, "CreateNamedPipe", "The service could not create its status pipe"},
};

// The message of `id` in the executable's table, the strings put in; empty when missing.
std::string FormatEvent(DWORD id, const char* const strings[3])
{
    char text[2048] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, host, id, 0,
                                  text, sizeof(text),
                                  reinterpret_cast<va_list*>(const_cast<char**>(strings)));
    return std::string(text, length);
}

void test_every_event_has_its_message()
{
    const char systemText[] = "The system's text.";
    for (const EventCase& c : kEvents) {
        const char* strings[3] = {"KR905 Status Monitor Service error: 1063", c.what, systemText};
        std::string message = FormatEvent(c.id, strings);
        ok(message.rfind(c.sentence, 0) == 0, "event %#lx: \"%s\"", c.id, message.c_str());
        for (const char* part : strings)
            ok(message.find(part) != std::string::npos, "event %#lx lacks \"%s\": \"%s\"", c.id, part,
               message.c_str());
        ok(message.find('%') == std::string::npos, "event %#lx: an insertion left: \"%s\"", c.id,
           message.c_str());
        trace("%#lx: %s\n", c.id, message.c_str());
    }
    // Ids outside the table have no text, and the ids are the error kind.
    const char* strings[3] = {"", "", ""};
    ok(FormatEvent(0xC0000005, strings).empty(), "an id beyond the table has a text");
    ok(FormatEvent(0, strings).empty(), "event id 0 has a text");
    for (const EventCase& c : kEvents)
        ok((c.id >> 30) == 3, "event %#lx is not of the error kind", c.id);
}

// Under Wine ReportEventA only prints the strings on the process's stderr (checked
// by started_by_hand.sh) and ReadEventLog fails.
void test_events_read_back_where_the_log_keeps_them()
{
    UniqueEventSource source(RegisterEventSourceA(nullptr, kServiceName));
    const char* strings[3] = {"KR905 Status Monitor Service error: 231", "CreateNamedPipe",
                              "All pipe instances are busy."};
    SetLastError(kLastErrorSentinel);
    ok(source && ReportEventA(source.get(), EVENTLOG_ERROR_TYPE, 0, EventPipeNameTaken, nullptr, 3, 0, strings,
                              nullptr),
       "the event was not reported: error %lu", GetLastError());
    UniqueEventLog log(OpenEventLogA(nullptr, "Application"));
    std::vector<BYTE> buffer(0x10000);
    DWORD read = 0, needed = 0;
    SetLastError(kLastErrorSentinel);
    BOOL got = log && ReadEventLogA(log.get(), EVENTLOG_BACKWARDS_READ | EVENTLOG_SEQUENTIAL_READ, 0, buffer.data(),
                                    static_cast<DWORD>(buffer.size()), &read, &needed);
    if (!got) {
        skip("the event log cannot be read here (error %lu)", GetLastError());
        return;
    }
    const EVENTLOGRECORD* record = reinterpret_cast<const EVENTLOGRECORD*>(buffer.data());
    const char* sourceName = reinterpret_cast<const char*>(record + 1);
    ok(std::string(sourceName) == kServiceName && record->EventID == EventPipeNameTaken && record->NumStrings == 3,
       "latest event: source %s, id %#lx, %u strings", sourceName, record->EventID, record->NumStrings);
    const char* stored[3] = {};
    const char* next = reinterpret_cast<const char*>(record) + record->StringOffset;
    for (int i = 0; i < 3 && i < record->NumStrings; i++, next += strlen(next) + 1)
        stored[i] = next;
    if (record->NumStrings == 3) {
        std::string message = FormatEvent(record->EventID, stored);
        ok(message.find("All pipe instances are busy.") != std::string::npos, "read back: \"%s\"",
           message.c_str());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (!ExpectArguments(argc, argv, "<KR905HOST.exe>"))
        return 2;
    SetLastError(kLastErrorSentinel);
    UniqueModule module(LoadLibraryExA(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE));
    ok(module.IsValid(), "%s does not load as data: error %lu", argv[1], GetLastError());
    host = module.get();
    if (host) {
        RUN_TEST(test_every_event_has_its_message);
        RUN_TEST(test_events_read_back_where_the_log_keeps_them);
    }
    return win32_test_finish();
}
