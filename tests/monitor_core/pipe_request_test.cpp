// The status pipe client's names, request building, command choice, time limits
// and reply reading.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "status_pipe_request.h"

namespace {

TEST(PipeName, LocalAndShared)
{
    std::u16string local = BuildPipeName(u"");
    EXPECT_EQ(u"\\\\.\\pipe\\KR905\\StatusMonitor", local);
    // The fixed local name has 28 characters, and the added 1 is room for the terminator.
    EXPECT_EQ(29u, local.size() + 1);
    std::u16string shared = BuildPipeName(u"\\\\SRV");
    EXPECT_EQ(u"\\\\SRV\\pipe\\KR905\\StatusMonitor", shared);
    // The server part "\\SRV" gives 5; the rest from "\pipe" on is 25 characters plus the
    // terminator.
    EXPECT_EQ(5u + 26u, shared.size() + 1);
}

TEST(PipeName, ServerNamedWithOrWithoutBackslashes)
{
    // Leading backslashes on the server do not matter: none, two or three all give exactly two in
    // the result. A server of backslashes alone names no computer and falls back to ".", the local
    // pipe.
    const struct {
        std::u16string server;
        std::u16string name;
    } cases[] = {
        {u"SRV", u"\\\\SRV\\pipe\\KR905\\StatusMonitor"},
        {u"\\\\SRV", u"\\\\SRV\\pipe\\KR905\\StatusMonitor"},
        {u"\\\\\\SRV", u"\\\\SRV\\pipe\\KR905\\StatusMonitor"},
        {u"\\\\", u"\\\\.\\pipe\\KR905\\StatusMonitor"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.name, BuildPipeName(c.server));
}

// Only this computer's own pipe name is checked for the process that serves it; a
// server named "." reaches the same pipe and is checked too.
TEST(PipeName, WhichNamesAreThisComputersPipe)
{
    // The comparison ignores case but covers the whole name: one character too many or one too few
    // makes it a different pipe. An empty name is not local either.
    const struct {
        std::u16string name;
        bool local;
    } cases[] = {
        {BuildPipeName(u""), true},
        {BuildPipeName(u"."), true},
        {u"\\\\.\\PIPE\\kr905\\statusmonitor", true},
        {BuildPipeName(u"SRV"), false},
        {u"\\\\.\\pipe\\KR905\\StatusMonitorX", false},
        {u"\\\\.\\pipe\\KR905\\StatusMonito", false},
        {u"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.local, IsLocalPipeName(c.name)) << std::string(c.name.begin(), c.name.end());
}

// The data queries poll the printer for up to 54 s; every other command gets the
// status exchange's limit.
TEST(ExchangeLimit, DataQueriesGetMoreTime)
{
    // The limit has to stay well above the 54 s of polling, or the client would give up while the
    // answer is still being gathered.
    EXPECT_GT(DataQueryExchangeLimitMs, 60000u);
    // Commands the function has no special rule for, such as 12 and 0xFFFF, fall back to the
    // status limit, so an unknown number never gets the long wait.
    const struct {
        uint16_t command;
        uint32_t limit;
    } cases[] = {
        {QueryStatus, ExchangeTimeLimitMs},      {ReservePort, ExchangeTimeLimitMs},
        {ResetPort, ExchangeTimeLimitMs},        {ReadDataShort, DataQueryExchangeLimitMs},
        {ReadDataFull, DataQueryExchangeLimitMs}, {12, ExchangeTimeLimitMs},
        {0xFFFF, ExchangeTimeLimitMs},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.limit, ExchangeLimitFor(c.command)) << c.command;
}

struct CommandCase {
    bool cancelTaken;
    // Signed, so that a negative pending value can be tried as well.
    long pending;
    uint16_t command;
};

TEST(RequestCommand, PendingCommandTakesThePlaceOfTheCancel)
{
    // The pending values 10, 12 and 13 are sent as they are, whether or not a cancel was taken.
    // The values 9, 14 and -1 are not accepted as commands: the choice then falls back to 3 when a
    // cancel was taken and to 0 when it was not. So {true, 13} gives 13, but {true, 9} gives 3.
    const CommandCase cases[] = {
        {false, 0, 0}, {true, 0, 3},    {false, 10, 10}, {true, 13, 13},
        {false, 12, 12}, {true, 9, 3},  {false, 14, 0},  {false, -1, 0},
    };
    for (const CommandCase& c : cases)
        EXPECT_EQ(c.command, ChooseRequestCommand(c.cancelTaken, c.pending))
            << c.cancelTaken << " " << c.pending;
}

TEST(PipeRequest, FullRequestFromThisComputer)
{
    PipeRequest request;
    // Filling with 0xCC makes any byte that FillPipeRequest leaves unwritten show up as nonzero in
    // the count below.
    std::memset(&request, 0xCC, sizeof request);
    ASSERT_TRUE(FillPipeRequest(&request, 12, 4, "Label 1", false, "USB001", "PC1", "operator"));
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&request);
    // Both leading numbers are 16 bits wide with the low byte first: 12 is 0C 00 and 4 is 04 00.
    // The text fields are checked from byte 4 on.
    EXPECT_EQ(0x0C, bytes[0]);
    EXPECT_EQ(0x00, bytes[1]);
    EXPECT_EQ(0x04, bytes[2]);
    EXPECT_EQ(0x00, bytes[3]);
    EXPECT_STREQ("PC1\\operator", request.requester);
    EXPECT_STREQ("Label 1", request.printerName);
    EXPECT_STREQ("USB001", request.portName);
    // Every byte past the strings is zero.
    size_t nonzero = 0;
    for (size_t i = 4; i < sizeof request; ++i)
        nonzero += bytes[i] != 0;
    // The strings hold 12 + 7 + 6 = 25 nonzero bytes; one more would mean leftover filler after a
    // terminator or in unused space.
    EXPECT_EQ(std::strlen("PC1\\operator") + std::strlen("Label 1") + std::strlen("USB001"), nonzero);
}

TEST(PipeRequest, SharedPrinterSendsTheQueueName)
{
    PipeRequest request;
    // For a shared printer only the part after the server is sent, so "\\SRV\Label" becomes
    // "Label".
    ASSERT_TRUE(FillPipeRequest(&request, 0, 0, "\\\\SRV\\Label", true, "USB001", "PC1", "u"));
    EXPECT_STREQ("Label", request.printerName);
    // A shared name must contain a queue name after a server: plain "Label" has no server part,
    // and "\\SRV\" leaves nothing after its last backslash. Both make the fill fail.
    EXPECT_FALSE(FillPipeRequest(&request, 0, 0, "Label", true, "USB001", "PC1", "u"));
    EXPECT_FALSE(FillPipeRequest(&request, 0, 0, "\\\\SRV\\", true, "USB001", "PC1", "u"));
}

TEST(PipeRequest, NamesThatDoNotFitAreRefused)
{
    PipeRequest request;
    // The longest names that still fit: 440 characters for the printer and 442 for the port. One
    // more in either is refused rather than cut, because a shortened name would point to another
    // printer or port.
    EXPECT_TRUE(FillPipeRequest(&request, 0, 0, std::string(440, 'p'), false, std::string(442, 'o'),
                                "PC1", "u"));
    EXPECT_FALSE(FillPipeRequest(&request, 0, 0, std::string(441, 'p'), false, "USB001", "PC1", "u"));
    EXPECT_FALSE(FillPipeRequest(&request, 0, 0, "P", false, std::string(443, 'o'), "PC1", "u"));
    // An empty printer name is refused too.
    EXPECT_FALSE(FillPipeRequest(&request, 0, 0, "", false, "USB001", "PC1", "u"));
}

TEST(PipeRequest, LongRequesterIsCutInsideItsField)
{
    PipeRequest request;
    std::memset(&request, 0, sizeof request);
    std::string user(300, 'u');
    // Unlike the printer and port names, a requester that is too long does not fail the request;
    // it is only shortened.
    ASSERT_TRUE(FillPipeRequest(&request, 0, 0, "P", false, "USB001", "COMPUTER-NAME15", user));
    EXPECT_EQ(127u, std::strlen(request.requester));
    // The computer name and its backslash take 16 of the 127 bytes, which leaves 111 of the 300
    // user characters. The computer part is kept whole and the user name pays for the cut.
    EXPECT_EQ(std::string("COMPUTER-NAME15\\") + std::string(127 - 16, 'u'), request.requester);
    EXPECT_STREQ("P", request.printerName);  // the next field is untouched

    // Exactly 127 bytes fit whole.
    std::string fits(127 - 4, 'v');
    // "PC1\" is 4 bytes and the user name 123, so the text fills the field up to its terminator.
    StoreRequester(request.requester, "PC1", fits);
    EXPECT_EQ("PC1\\" + fits, std::string(request.requester));
    // A user name that is empty still gives "COMPUTER\".
    StoreRequester(request.requester, "PC1", "");
    EXPECT_STREQ("PC1\\", request.requester);
}

// Builds a reply of the given size: the code in the first four bytes, low byte first, then 0x55 as
// data. A size below 4 cuts the code itself short, which is how the broken replies are made.
std::vector<uint8_t> Reply(int32_t code, size_t size)
{
    std::vector<uint8_t> bytes(size, 0x55);
    for (size_t i = 0; i < 4 && i < size; ++i)
        bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(code) >> (8 * i));
    return bytes;
}

TEST(PipeReply, CodesToMessages)
{
    struct Case {
        int32_t code;
        size_t size;
        bool statusBytes;
        unsigned linkState;
        size_t count;
        bool keepPipe;
    };
    // The data count is the reply size less the 4 code bytes: 4100 gives 4096 and 10 gives 6. An
    // unknown code such as 77 is handled as data, and a bare 4-byte code is a valid reply with no
    // data. Busy, no-data and failed replies report a count of 0 even though 4096 bytes follow the
    // code, because those bytes are not status data.
    const Case cases[] = {
        {ReplyBusy, 4100, false, 2, 0, true},
        {ReplyNoData, 4100, false, 1, 0, true},
        {ReplyFailed, 4100, false, 0, 0, true},
        {ReplyData, 4100, true, 0, 4096, true},
        {ReplyGranted, 4100, true, 0, 4096, true},
        {ReplyRefused, 4100, true, 0, 4096, true},
        {77, 10, true, 0, 6, true},
        {ReplyData, 4, true, 0, 0, true},
        {ReplyData, 4101, true, 0, 4096, true},  // never more than the data area
        {ReplyData, 3, false, 0, 0, false},       // not a reply: the pipe is closed
        {ReplyData, 0, false, 0, 0, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = Reply(c.code, c.size);
        // The size has to be checked before the code is read: for the empty reply data() may be
        // null.
        ReplyOutcome outcome = InterpretReply(bytes.data(), bytes.size());
        EXPECT_EQ(c.statusBytes, outcome.statusBytes) << c.code << "/" << c.size;
        EXPECT_EQ(c.linkState, outcome.linkState) << c.code << "/" << c.size;
        EXPECT_EQ(c.count, outcome.dataCount) << c.code << "/" << c.size;
        EXPECT_EQ(c.keepPipe, outcome.keepPipe) << c.code << "/" << c.size;
    }
}

}  // namespace
