// Which clients the pipe server serves, and which printers and ports the
// connections work for.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client_admission.h"
#include "printer_rights.h"

namespace {

// googletest builds a new fixture object for each test, so every test starts with no clients
// admitted.
struct AdmissionTest : testing::Test {
    void SetUp() override { InitClientAdmission(&admission); }
    ClientAdmission admission;
};

}  // namespace

TEST_F(AdmissionTest, OneComputerGetsAtMostItsShare)
{
    // Fills the share of one computer exactly, so the next request is the first over it. Giving a
    // place back under another spelling, "Pc7", must free one of the same computer.
    for (int i = 0; i < PipeClientsPerComputer; i++)
        ASSERT_EQ(ClientAdmitted, AdmitClient(&admission, "PC7")) << i;
    EXPECT_EQ(ClientRefusedComputer, AdmitClient(&admission, "pc7")) << "names compare without case";
    EXPECT_EQ(ClientAdmitted, AdmitClient(&admission, "PC8"));
    ReleaseClient(&admission, "Pc7");
    EXPECT_EQ(ClientAdmitted, AdmitClient(&admission, "PC7")) << "a place came free";
}

TEST_F(AdmissionTest, ThisComputersClientsCountOnlyAgainstTheServedLimit)
{
    // The monitors of this computer's users: as many as the pipe serves.
    for (int i = 0; i < PipeServedLimit; i++)
        ASSERT_EQ(ClientAdmitted, AdmitClient(&admission, "")) << i;
    // The empty name stands for this computer. The refusal is "full" and not "computer", which
    // shows that the share per computer does not apply to it.
    EXPECT_EQ(ClientRefusedFull, AdmitClient(&admission, ""));
    ReleaseClient(&admission, "");
    EXPECT_EQ(ClientAdmitted, AdmitClient(&admission, ""));
}

TEST_F(AdmissionTest, OneInstanceIsAlwaysLeftToListen)
{
    // Ten computers ask for their whole share each, and the sum must stop one short of the
    // instance limit. PC99 has no client yet, so its refusal can come only from the total.
    int admitted = 0;
    for (int computer = 0; computer < 10; computer++) {
        std::string name = "PC" + std::to_string(computer);
        for (int i = 0; i < PipeClientsPerComputer; i++)
            admitted += AdmitClient(&admission, name.c_str()) == ClientAdmitted;
    }
    EXPECT_EQ(PipeInstanceLimit - 1, admitted);
    EXPECT_EQ(ClientRefusedFull, AdmitClient(&admission, "PC99"));
    ReleaseClient(&admission, "PC0");
    EXPECT_EQ(ClientAdmitted, AdmitClient(&admission, "PC99"));
    // If this release lowered the total, PC98 would be admitted next.
    ReleaseClient(&admission, "NEVER_SEEN");  // nothing to give back
    EXPECT_EQ(ClientRefusedFull, AdmitClient(&admission, "PC98"));
}

TEST_F(AdmissionTest, LongComputerNamesCountByTheirStart)
{
    // The names differ only at index 300, so they count as one computer: b is refused once a has
    // its share, and releasing b frees a place for a.
    std::string a(400, 'A'), b = a;
    b[300] = 'B';  // differs only beyond the kept part
    for (int i = 0; i < PipeClientsPerComputer; i++)
        ASSERT_EQ(ClientAdmitted, AdmitClient(&admission, a.c_str()));
    EXPECT_EQ(ClientRefusedComputer, AdmitClient(&admission, b.c_str()));
    ReleaseClient(&admission, b.c_str());
    EXPECT_EQ(ClientAdmitted, AdmitClient(&admission, a.c_str()));
}

TEST(PrinterRights, FamilyDrivers)
{
    // The name must begin with "KR905 ", in this case, and go on after the space; "KR905 " alone
    // is not enough.
    EXPECT_TRUE(IsFamilyDriver("KR905 LP Driver"));
    EXPECT_TRUE(IsFamilyDriver("KR905 NX Driver (bench)"));
    EXPECT_FALSE(IsFamilyDriver("KR905"));
    EXPECT_FALSE(IsFamilyDriver("KR905 "));
    EXPECT_FALSE(IsFamilyDriver("KR9050 Driver"));
    EXPECT_FALSE(IsFamilyDriver("kr905 LP Driver"));
    EXPECT_FALSE(IsFamilyDriver("Other Label Driver KR905 LP"));
    EXPECT_FALSE(IsFamilyDriver(""));
}

TEST(PrinterRights, PortLists)
{
    // The port must equal a whole entry between commas, with spaces around the entry ignored and
    // case respected. An empty port matches nothing, not even an empty list, and "A:,B:" is not
    // found as a stretch across two entries.
    struct Case {
        const char* list;
        const char* port;
        bool holds;
    } cases[] = {
        {"USB001", "USB001", true},       {"USB001", "USB00", false},     {"USB001", "USB0011", false},
        {"USB001", "usb001", false},      {"USB001,USB002", "USB002", true}, {"USB001, USB002 ", "USB002", true},
        {"A:,B:", "A:,B:", false},        {"", "", false},                {"USB001", "", false},
        {",,USB001,", "USB001", true},    {"IP_10.0.0.1", "IP_10.0.0.1", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.holds, PortListHolds(c.list, c.port)) << "'" << c.list << "' '" << c.port << "'";
}

TEST(PrinterRights, WhoMayHoldAndCommand)
{
    // Each step changes one fact. The last argument marks a remote client, who needs a shared
    // printer, while a local one does not. Sharing does not open another port, and without found
    // neither check passes, whatever the other fields hold.
    PrinterFacts facts = {};
    facts.found = true;
    strcpy(facts.driverName, "KR905 LP Driver");
    strcpy(facts.portNames, "USB001");
    EXPECT_TRUE(IsFamilyPrinterPort(facts, "USB001"));
    EXPECT_TRUE(MayCommandPrinter(facts, "USB001", false));
    EXPECT_FALSE(MayCommandPrinter(facts, "USB001", true)) << "not shared";
    facts.shared = true;
    EXPECT_TRUE(MayCommandPrinter(facts, "USB001", true));
    EXPECT_FALSE(MayCommandPrinter(facts, "USB002", false));
    facts.found = false;
    EXPECT_FALSE(IsFamilyPrinterPort(facts, "USB001"));
    EXPECT_FALSE(MayCommandPrinter(facts, "USB001", false));
}
