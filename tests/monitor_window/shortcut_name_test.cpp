// The start-up shortcut's file name taken from the printer's name.
#include <gtest/gtest.h>

#include <string>

#include "shortcut_name.h"

namespace {

struct NameCase {
    std::u16string printer;
    std::u16string file;
};

TEST(ShortcutFileName, KeepsOrdinaryNamesAndReplacesWhatAFileNameCannotHold)
{
    const NameCase cases[] = {
        // Ordinary names stay as they are, so existing shortcuts are still found.
        {u"KR905 LP", u"KR905 LP"},
        {u"Label (2nd floor) #3; 100%", u"Label (2nd floor) #3; 100%"},
        {u"Étiquettes ラベル", u"Étiquettes ラベル"},
        {u"..", u".."},
        {u"P.", u"P."},
        {u"", u""},
        // A folder step or a drive out of the Startup folder.
        {u"..\\x:y", u".._x_y"},
        {u"../../Desktop/P", u".._.._Desktop_P"},
        {u"C:\\Windows\\P", u"C__Windows_P"},
        // An alternate data stream of a file in the folder.
        {u"P:stream", u"P_stream"},
        // Wildcards and the other reserved characters.
        {u"a*b?c\"d<e>f|g", u"a_b_c_d_e_f_g"},
        // Control characters.
        {std::u16string(u"a\tb\x01" "c") + u'\0' + u"d", u"a_b_c_d"},
        {u"\x1f" u"x", u"_x"},
    };
    for (const NameCase& c : cases) {
        std::u16string file = ShortcutFileName(c.printer);
        EXPECT_EQ(c.file, file) << "case of " << c.printer.size() << " characters";
        EXPECT_EQ(c.printer.size(), file.size());
    }
}

}  // namespace
