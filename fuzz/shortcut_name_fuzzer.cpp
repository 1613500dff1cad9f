// Fuzz target "shortcut_name": any bytes as a UTF-16 printer name (an odd last byte
// is dropped), held in an exact-size heap copy, to ShortcutFileName. The first byte
// also says where a connection's server name ends, so that the two names of a
// connection's shortcut are made the way the window joins them. Checks: the name
// keeps its length (never empty unless the printer name is), every character that
// a file name can hold stays and every other one becomes '_', so no separator,
// drive or stream colon, wildcard or control character is left; a second pass
// changes nothing; the joined "server_name.lnk" holds no character that leads out
// of the folder it is put in.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "shortcut_name.h"

namespace {

bool Forbidden(char16_t c)
{
    return c < 0x20 || c == u'\\' || c == u'/' || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' ||
           c == u'>' || c == u'|';
}

void CheckFileName(std::u16string_view name, const std::u16string& file)
{
    FUZZ_CHECK(file.size() == name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        FUZZ_CHECK(!Forbidden(file[i]));
        FUZZ_CHECK(file[i] == (Forbidden(name[i]) ? u'_' : name[i]));
    }
    FUZZ_CHECK(ShortcutFileName(file) == file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t length = size / 2;
    std::unique_ptr<char16_t[]> name(new char16_t[length ? length : 1]);
    for (size_t i = 0; i < length; ++i)
        name[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
    std::u16string_view whole(name.get(), length);
    CheckFileName(whole, ShortcutFileName(whole));

    // A connection: the server's name (without its first backslash) and the queue's.
    size_t split = size ? data[0] % (length + 1) : 0;
    std::u16string_view server = whole.substr(0, split), queue = whole.substr(split);
    std::u16string serverFile = ShortcutFileName(server), queueFile = ShortcutFileName(queue);
    CheckFileName(server, serverFile);
    CheckFileName(queue, queueFile);
    std::u16string joined = serverFile + u"_" + queueFile + u".lnk";
    FUZZ_CHECK(joined.size() == length + 5);
    FUZZ_CHECK(joined.find_first_of(u"\\/:") == std::u16string::npos);
    return 0;
}
