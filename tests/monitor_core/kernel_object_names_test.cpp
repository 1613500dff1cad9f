// Instance (mutex) names with the 251/252-character rule, and mailslot names.
#include <gtest/gtest.h>

#include <string>

#include "kernel_object_names.h"

namespace {

unsigned CodeUnitSum(const std::u16string& text)
{
    // The running sum is reduced at each step, so it stays a 16-bit value: the largest result is
    // 65535, five digits.
    unsigned sum = 0;
    for (char16_t c : text)
        sum = (sum + c) % 65536;
    return sum;
}

std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

TEST(InstanceName, ShortNamesWhole)
{
    EXPECT_EQ(u"Global\\PUSB001", BuildInstanceName(u"P", u"USB001"));
    // A printer shared from another computer: every '\' of both names becomes '|'.
    EXPECT_EQ(u"Global\\||SRV|LabelUSB|1", BuildInstanceName(u"\\\\SRV\\Label", u"USB\\1"));
}

TEST(InstanceName, CutAfter251Characters)
{
    std::u16string port = u"USB001";
    std::u16string printer251(251 - port.size(), u'a');
    // The seven characters of "Global\" do not count towards the limit: 251 + 7 = 258, and no
    // digits are added.
    std::u16string whole = BuildInstanceName(printer251, port);
    EXPECT_EQ(258u, whole.size());
    EXPECT_EQ(u"Global\\" + printer251 + port, whole);

    // The extra backslash brings the two names to 252 characters, one over the limit.
    std::u16string printer252 = printer251 + u'\\';
    std::u16string cut = BuildInstanceName(printer252, port);
    // The checksum is taken over the joined names after '\' has become '|', and over all 252
    // characters, including those the cut drops.
    std::u16string replaced = printer251 + u'|' + port;
    std::u16string digits;
    for (char c : std::to_string(CodeUnitSum(replaced)))
        digits.push_back(static_cast<char16_t>(c));
    // The cut keeps 255 characters with the prefix, so 248 of the names survive, and the decimal
    // checksum follows them directly.
    EXPECT_EQ((u"Global\\" + replaced).substr(0, 255) + digits, cut);
    EXPECT_LE(cut.size(), 260u);
}

TEST(InstanceName, ChecksumWrapsAndHasNoLeadingZeros)
{
    // 300 units of U+FFFF sum to 300 * 65535 mod 65536 = 65236.
    std::u16string printer(300, u'\xFFFF');
    // An empty port is accepted; the 300 printer characters alone pass the limit.
    std::u16string name = BuildInstanceName(printer, u"");
    EXPECT_EQ("65236", Narrow(name.substr(255)));
    // A sum of 0 gives the one digit "0".
    std::u16string zero(256, u'\0');
    EXPECT_EQ("0", Narrow(BuildInstanceName(zero, u"").substr(255)));
}

TEST(MailslotName, KeepsBackslashes)
{
    EXPECT_EQ(u"\\\\.\\mailslot\\\\\\SRV\\Label\\lmtosm\\USB001",
              BuildMailslotName(u"\\\\SRV\\Label", u"USB001"));
    // The fixed part is 13 characters before the printer name, 8 between the names and the
    // terminator, 22 in all; "P" adds 1 and "USB001" 6.
    EXPECT_EQ(22u + 1 + 6, BuildMailslotName(u"P", u"USB001").size() + 1);
}

}  // namespace
