// The command line split from the right: fields, markers and invalid lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "command_line.h"

namespace {

struct SplitCase {
    const char* line;
    bool valid;
    const char* printer;
    const char* port;
    bool startedByUser;
    bool lmolMode;
};

const SplitCase kCases[] = {
    {"P;USB001;lmol;x", true, "P", "USB001", false, true},
    {"P;USB001;lmex;", true, "P", "USB001", false, false},
    {"P;USB001;xlmexlmol;", true, "P", "USB001", false, false},  // lmex wins
    {"P;USB001;lmollmex;", true, "P", "USB001", false, false},
    {"P;USB001;drex;", true, "P", "USB001", true, false},
    {"P;USB001;;", true, "P", "USB001", true, false},
    {"A;B;USB001;lmex;", true, "A;B", "USB001", false, false},  // ';' in the printer name
    {"Label 1;USB001;lmex;tail;with;more", true, "Label 1;USB001;lmex", "tail", true, false},
    {"\\\\SRV\\Label;IP_10.0.0.5;lmol;", true, "\\\\SRV\\Label", "IP_10.0.0.5", false, true},
    {";;;", true, "", "", true, false},
    {"P;USB001;lmex", false, "", "", false, false},  // the marker becomes the tail
    {"P;USB001", false, "", "", false, false},
    {"P", false, "", "", false, false},
    {"", false, "", "", false, false},
    // One quoted argument, as the shell passes a name with spaces: one pair of
    // quotes around the whole line is dropped.
    {"\"KR905 LP Front Desk;USB001;drex;\"", true, "KR905 LP Front Desk", "USB001", true, false},
    {"\"Front Desk;USB001;lmex;\"  ", true, "Front Desk", "USB001", false, false},
    {"\"\"P;USB001;lmol;x\"\"", true, "\"P", "USB001", false, true},  // one pair only
    {"\"Front Desk;USB001;drex;\"x", true, "\"Front Desk", "USB001", true, false},  // not enclosing
    {"\"Front Desk\";USB001;drex;", true, "\"Front Desk\"", "USB001", true, false},
    {"\"P;USB001;lmex\"", false, "", "", false, false},  // still two ';' inside
    {"\"\"", false, "", "", false, false},
    {"\"", false, "", "", false, false},
};

class SplitCommandLineTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, SplitsFromTheRight)
{
    const SplitCase& c = GetParam();
    CommandLineFields fields;
    ASSERT_EQ(c.valid, SplitCommandLine(c.line, std::strlen(c.line), &fields)) << c.line;
    if (!c.valid)
        return;
    EXPECT_EQ(c.printer, fields.printerName);
    EXPECT_EQ(c.port, fields.portName);
    EXPECT_EQ(c.startedByUser, fields.startedByUser);
    EXPECT_EQ(c.lmolMode, fields.lmolMode);
}

INSTANTIATE_TEST_SUITE_P(Lines, SplitCommandLineTest, testing::ValuesIn(kCases));

TEST(SplitCommandLine, LongLineAndBytesPastLengthIgnored)
{
    std::string line(32000, 'n');
    line += ";USB001;lmex;";
    CommandLineFields fields;
    ASSERT_TRUE(SplitCommandLine(line.data(), line.size(), &fields));
    EXPECT_EQ(32000u, fields.printerName.size());

    // Only `length` bytes count: the ';' after them is not seen.
    const char text[] = "P;USB001;lmex";
    EXPECT_FALSE(SplitCommandLine(text, std::strlen(text), &fields));
    const char longer[] = "P;USB001;lmex;";
    EXPECT_FALSE(SplitCommandLine(longer, std::strlen(longer) - 1, &fields));
}

}  // namespace
