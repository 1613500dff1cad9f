// The status pipe's request fields: short requests, unterminated and too long
// texts, the control command range. (Their layout is checked at compile time.)
#include <gtest/gtest.h>

#include <cstring>

#include "pipe_records.h"

// The request starts zeroed, and filling the other two fields first shows that neither of them
// changes the answer; a single character in printerName does.
TEST(PipeRecords, ShortRequestIsOneWithAnEmptyPrinterName)
{
    PipeRequest request = {};
    EXPECT_TRUE(IsShortRequest(request));
    StoreRequestField(request.portName, sizeof(request.portName), "USB001");
    StoreRequestField(request.requester, sizeof(request.requester), "PC\\user");
    EXPECT_TRUE(IsShortRequest(request)) << "only printerName decides";
    StoreRequestField(request.printerName, sizeof(request.printerName), "P");
    EXPECT_FALSE(IsShortRequest(request));
}

TEST(PipeRecords, UnterminatedFieldIsReadOnlyWithinItself)
{
    PipeRequest request = {};
    // With no zero byte in the field, the length must stop at the field's size and not run on into
    // the next one.
    memset(request.requester, 'r', sizeof(request.requester));
    memset(request.printerName, 'p', sizeof(request.printerName));
    EXPECT_EQ(RequesterFieldSize, RequestFieldLength(request.requester, RequesterFieldSize));
    EXPECT_EQ(PrinterNameFieldSize, RequestFieldLength(request.printerName, PrinterNameFieldSize));
    request.portName[5] = '\0';
    memset(request.portName, 'x', 5);
    EXPECT_EQ(5u, RequestFieldLength(request.portName, PortNameFieldSize));
}

// Seven characters and the terminator just fill the eight bytes. Eight characters would need nine,
// so the call fails and leaves an empty string, not the earlier text or a cut one.
TEST(PipeRecords, TooLongTextIsRefusedNotCut)
{
    char field[8];
    EXPECT_TRUE(StoreRequestField(field, sizeof(field), "1234567"));
    EXPECT_STREQ("1234567", field);
    EXPECT_FALSE(StoreRequestField(field, sizeof(field), "12345678"));
    EXPECT_STREQ("", field);
}

TEST(PipeRecords, ControlCommandRange)
{
    // 9 and 14 are the neighbours of the accepted range 10 to 13, so a bound that is off by one
    // shows.
    for (uint16_t command : {0, 3, 9, 14, 0xFFFF})
        EXPECT_FALSE(IsControlCommand(command)) << command;
    for (uint16_t command = 10; command <= 13; command++)
        EXPECT_TRUE(IsControlCommand(command)) << command;
}
