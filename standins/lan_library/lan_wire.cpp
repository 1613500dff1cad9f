/*
 * Turns requests, answers and time-outs into little-endian bytes and back, works out wait times,
 * and parses and formats the port setting text. Encoders append fields through PutU32 and decoders
 * pick them up with GetU32 at fixed offsets, so the field order in each pair must stay the same.
 * Nothing here keeps state between calls.
 */
#include "lan_wire.h"

#include <cctype>

namespace {

void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    // Lowest byte first, whatever the machine's own order: 5000 (0x1388) is written as 88 13 00
    // 00.
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

uint32_t GetU32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

std::string Trimmed(const std::string& text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        begin++;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        end--;
    return text.substr(begin, end - begin);
}

// Saturates instead of wrapping: a huge product still means "a long time".
uint32_t WaitMs(uint32_t multiplier, size_t amount, uint32_t constant)
{
    // With multiplier 2, amount 100 and constant 500 the wait is 700 ms. The sum is made in 64
    // bits because a wrapped 32-bit result could come out as 0, which means no limit.
    uint64_t total = static_cast<uint64_t>(multiplier) * amount + constant;
    return total > 0xFFFFFFFEu ? 0xFFFFFFFEu : static_cast<uint32_t>(total);
}

}  // namespace

std::vector<uint8_t> LanEncodeRequest(const LanRequestHeader& header, const uint8_t* payload,
                                      size_t length)
{
    std::vector<uint8_t> out;
    out.reserve(LanRequestHeaderSize + length);
    PutU32(out, header.op);
    PutU32(out, header.sequence);
    PutU32(out, header.arg0);
    PutU32(out, header.arg1);
    // The length field comes from the argument; header.length is ignored, so callers need not fill
    // it in.
    PutU32(out, static_cast<uint32_t>(length));
    if (length)
        out.insert(out.end(), payload, payload + length);
    return out;
}

std::vector<uint8_t> LanEncodeAnswer(const LanAnswerHeader& header, const uint8_t* data,
                                     size_t length)
{
    std::vector<uint8_t> out;
    out.reserve(LanAnswerHeaderSize + length);
    PutU32(out, header.sequence);
    PutU32(out, header.result);
    PutU32(out, header.count);
    PutU32(out, static_cast<uint32_t>(length));
    if (length)
        out.insert(out.end(), data, data + length);
    return out;
}

bool LanDecodeRequestHeader(const uint8_t* bytes, LanRequestHeader* header)
{
    // Decoded into a local first, so the caller's header stays unchanged when the length is
    // refused. The caller must supply all 20 bytes.
    LanRequestHeader decoded;
    decoded.op = GetU32(bytes);
    decoded.sequence = GetU32(bytes + 4);
    decoded.arg0 = GetU32(bytes + 8);
    decoded.arg1 = GetU32(bytes + 12);
    decoded.length = GetU32(bytes + 16);
    if (decoded.length > LanMaxPayload)
        return false;
    *header = decoded;
    return true;
}

bool LanDecodeAnswerHeader(const uint8_t* bytes, LanAnswerHeader* header)
{
    LanAnswerHeader decoded;
    decoded.sequence = GetU32(bytes);
    decoded.result = GetU32(bytes + 4);
    decoded.count = GetU32(bytes + 8);
    decoded.length = GetU32(bytes + 12);
    if (decoded.length > LanMaxPayload)
        return false;
    *header = decoded;
    return true;
}

std::vector<uint8_t> LanEncodeTimeouts(const LanTimeouts& timeouts)
{
    std::vector<uint8_t> out;
    PutU32(out, timeouts.readInterval);
    PutU32(out, timeouts.readMultiplier);
    PutU32(out, timeouts.readConstant);
    PutU32(out, timeouts.writeMultiplier);
    PutU32(out, timeouts.writeConstant);
    return out;
}

bool LanDecodeTimeouts(const uint8_t* bytes, size_t length, LanTimeouts* timeouts)
{
    // Five values of four bytes each; any other size is refused before a field is written.
    if (length != 20)
        return false;
    timeouts->readInterval = GetU32(bytes);
    timeouts->readMultiplier = GetU32(bytes + 4);
    timeouts->readConstant = GetU32(bytes + 8);
    timeouts->writeMultiplier = GetU32(bytes + 12);
    timeouts->writeConstant = GetU32(bytes + 16);
    return true;
}

uint32_t LanReadWaitMs(const LanTimeouts& timeouts, size_t capacity)
{
    return WaitMs(timeouts.readMultiplier, capacity, timeouts.readConstant);
}

uint32_t LanWriteWaitMs(const LanTimeouts& timeouts, size_t length)
{
    return WaitMs(timeouts.writeMultiplier, length, timeouts.writeConstant);
}

// For "localhost:9101,refuse-async" the comma is at index 14, the endpoint before it splits into
// host "localhost" and port "9101", and the loop then reads the one option.
bool LanParsePortSetting(const std::string& text, LanPortSetting* setting)
{
    LanPortSetting parsed;
    size_t comma = text.find(',');
    std::string endpoint = Trimmed(text.substr(0, comma));
    size_t colon = endpoint.rfind(':');
    if (colon == std::string::npos)
        return false;
    std::string host = endpoint.substr(0, colon);
    std::string port = endpoint.substr(colon + 1);
    if (host != "127.0.0.1" && host != "localhost")
        return false;
    // At most five digits keeps the number at 99999 or below, so the sum cannot overflow before
    // the range test.
    if (port.empty() || port.size() > 5)
        return false;
    unsigned long number = 0;
    for (char c : port) {
        if (c < '0' || c > '9')
            return false;
        number = number * 10 + static_cast<unsigned long>(c - '0');
    }
    if (number == 0 || number > 65535)
        return false;
    parsed.tcpPort = static_cast<uint16_t>(number);
    // Each turn takes the text between one comma and the next, or up to the end. Empty options are
    // skipped, so a trailing comma is accepted, but an unknown word rejects the whole setting.
    while (comma != std::string::npos) {
        size_t next = text.find(',', comma + 1);
        std::string option = Trimmed(text.substr(comma + 1, next == std::string::npos
                                                                 ? std::string::npos
                                                                 : next - comma - 1));
        if (option == "refuse-async")
            parsed.refuseAsync = true;
        else if (!option.empty())
            return false;
        comma = next;
    }
    *setting = parsed;
    return true;
}

std::string LanFormatPortSetting(const LanPortSetting& setting)
{
    // The host is written as the numeric address even if the parsed text said "localhost". Port 0
    // would give text that the parser refuses.
    std::string text = "127.0.0.1:" + std::to_string(setting.tcpPort);
    if (setting.refuseAsync)
        text += ",refuse-async";
    return text;
}
