// Fuzz target "client_reply": what a client of the status pipe (the monitor,
// kr905pipe) makes of what it reads and of the names it is given. The input, in an
// exact-size heap copy, is one read of the reply for InterpretReply; the same bytes
// are the server name for BuildPipeName, a pipe name for IsLocalPipeName, the
// computer and user names (split at the first ';') for StoreRequester, and their
// first bytes choose the next command. Checks: fewer than 4 bytes are no reply and
// close the pipe; otherwise the pipe stays, the three link codes give their link
// states and every other code hands over the bytes after the code, never more than
// the data area; a pipe name always ends with the service's pipe and is this
// computer's exactly when no server (or ".") is named; the requester field always
// ends with its zero and keeps the computer; the next command is always one the
// monitor sends.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "pipe_reply.h"
#include "status_pipe_request.h"

namespace {

std::u16string Widen(const char* text)
{
    std::u16string wide;
    for (; *text != '\0'; ++text)
        wide.push_back(static_cast<unsigned char>(*text));
    return wide;
}

void CheckReply(const uint8_t* bytes, size_t size)
{
    ReplyOutcome outcome = InterpretReply(bytes, size);
    if (size < 4) {
        FUZZ_CHECK(!outcome.keepPipe && !outcome.statusBytes && outcome.linkState == MeaningFailed &&
                   outcome.dataCount == 0);
        return;
    }
    int32_t code;
    memcpy(&code, bytes, sizeof code);  // little-endian, as on the wire
    FUZZ_CHECK(outcome.keepPipe);
    switch (code) {
    case ReplyBusy:
    case ReplyNoData:
    case ReplyFailed:
        FUZZ_CHECK(!outcome.statusBytes && outcome.dataCount == 0);
        FUZZ_CHECK(outcome.linkState == (code == ReplyBusy ? 2u : code == ReplyNoData ? 1u : 0u));
        break;
    default:
        FUZZ_CHECK(outcome.statusBytes && outcome.linkState == 0);
        FUZZ_CHECK(outcome.dataCount == std::min(size - 4, PipeDataSize));
        break;
    }
}

void CheckPipeName(std::u16string_view server)
{
    std::u16string name = BuildPipeName(server);
    size_t named = server.find_first_not_of(u'\\');
    std::u16string localName = Widen(KR905_PIPE_LOCAL_NAME), suffix = Widen(KR905_PIPE_REMOTE_SUFFIX);
    // The server "." is this computer too.
    bool local = named == std::u16string_view::npos || server.substr(named) == u".";
    if (named == std::u16string_view::npos) {
        FUZZ_CHECK(name == localName);
    } else {
        FUZZ_CHECK(name.size() == 2 + (server.size() - named) + suffix.size());
        FUZZ_CHECK(name.compare(0, 2, u"\\\\") == 0);
        FUZZ_CHECK(name.compare(2, server.size() - named, server.substr(named)) == 0);
        FUZZ_CHECK(name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0);
    }
    FUZZ_CHECK(IsLocalPipeName(name) == local);
    // The name given as it is: this computer's pipe only when it is that name, in any case.
    bool same = server.size() == localName.size();
    for (size_t i = 0; same && i < server.size(); ++i) {
        char16_t a = server[i], b = localName[i];
        same = a == b || (a < 0x80 && b < 0x80 && (a | 0x20) == (b | 0x20) && (b | 0x20) >= u'a' && (b | 0x20) <= u'z');
    }
    FUZZ_CHECK(IsLocalPipeName(server) == same);
}

void CheckRequester(std::string_view computer, std::string_view user)
{
    char field[RequesterFieldSize];
    memset(field, 0x55, sizeof field);
    StoreRequester(field, computer, user);
    FUZZ_CHECK(field[sizeof field - 1] == '\0');
    size_t kept = std::min(computer.size(), sizeof field - 2);
    FUZZ_CHECK(memcmp(field, computer.data(), kept) == 0);
    FUZZ_CHECK(field[kept] == '\\');
    size_t userKept = std::min(user.size(), sizeof field - kept - 2);
    FUZZ_CHECK(memcmp(field + kept + 1, user.data(), userKept) == 0);
    for (size_t i = kept + 1 + userKept; i < sizeof field; ++i)
        FUZZ_CHECK(field[i] == '\0');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy: a read past `size` is a read past the buffer.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size ? size : 1]);
    memcpy(bytes.get(), data, size);
    CheckReply(bytes.get(), size);

    std::unique_ptr<char16_t[]> wide(new char16_t[size ? size : 1]);
    for (size_t i = 0; i < size; ++i)
        wide[i] = bytes[i];
    CheckPipeName(std::u16string_view(wide.get(), size));

    std::string_view text(reinterpret_cast<const char*>(bytes.get()), size);
    size_t split = std::min(text.find(';'), text.size());
    CheckRequester(text.substr(0, split), text.substr(std::min(split + 1, text.size())));

    FuzzInput input = {bytes.get(), size, 0};
    bool cancelTaken = TakeByte(&input) & 1;
    long pending = TakeI32(&input);
    uint16_t command = ChooseRequestCommand(cancelTaken, pending);
    if (pending >= ControlCommandFirst && pending <= ControlCommandLast)
        FUZZ_CHECK(command == pending);
    else
        FUZZ_CHECK(command == (cancelTaken ? ResetPort : QueryStatus));
    FUZZ_CHECK(ExchangeLimitFor(command) == ExchangeTimeLimitMs);
    return 0;
}
