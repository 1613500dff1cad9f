// Printer name to shortcut file name.
#include "shortcut_name.h"

namespace {

// Checks a name one UTF-16 unit at a time and puts an underscore for each one a file name cannot
// hold, so a:b?c becomes a_b_c.
bool FitsFileName(char16_t c)
{
    if (c < 0x20)
        return false;
    switch (c) {
    case u'\\': case u'/': case u':': case u'*': case u'?':
    case u'"': case u'<': case u'>': case u'|':
        return false;
    default:
        return true;
    }
}

}  // namespace

std::u16string ShortcutFileName(std::u16string_view name)
{
    std::u16string fileName(name);
    for (char16_t& c : fileName) {
        if (!FitsFileName(c))
            c = u'_';
    }
    return fileName;
}
