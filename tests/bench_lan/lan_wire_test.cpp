// The wire format and the port setting text shared by the LAN library and the
// simulated network printers.
#include <windows.h>

#include <string>

#include "lan_wire.h"
#include "win32_test.h"

namespace {

// Checks the text, frame and time-out helpers directly, without a socket or the library. What the
// encoders write is read back by the matching decoders, and the sequence bytes are also checked at
// fixed positions, because a round trip alone would miss a change made to both sides. Malformed
// input has to be refused, and a setting that does not parse must leave the caller's structure as
// it was. The tests share no state, so their order does not matter.
void test_port_settings()
{
    struct Case {
        const char* text;
        bool valid;
        uint16_t port;
        bool refuseAsync;
    } cases[] = {
        {"127.0.0.1:9100", true, 9100, false},
        {"localhost:9100", true, 9100, false},
        {" 127.0.0.1:65535 , refuse-async ", true, 65535, true},
        {"127.0.0.1:9100,", true, 9100, false},
        {"10.0.0.5:9100", false, 0, false},  // loopback only
        {"127.0.0.1:0", false, 0, false},
        {"127.0.0.1:65536", false, 0, false},
        {"127.0.0.1:91a0", false, 0, false},
        {"127.0.0.1", false, 0, false},
        {"127.0.0.1:9100,fast", false, 0, false},
        {"", false, 0, false},
    };
    for (const Case& c : cases) {
        LanPortSetting setting;
        setting.tcpPort = 7;
        bool valid = LanParsePortSetting(c.text, &setting);
        ok(valid == c.valid, "\"%s\": valid %d", c.text, valid);
        if (valid)
            ok(setting.tcpPort == c.port && setting.refuseAsync == c.refuseAsync,
               "\"%s\": port %u refuse %d", c.text, setting.tcpPort, setting.refuseAsync);
        else
            ok(setting.tcpPort == 7, "\"%s\": setting changed on failure", c.text);
    }
    LanPortSetting written;
    written.tcpPort = 40001;
    written.refuseAsync = true;
    LanPortSetting read;
    ok(LanParsePortSetting(LanFormatPortSetting(written), &read) && read.tcpPort == 40001 &&
           read.refuseAsync,
       "formatted setting does not read back");
}

void test_frames_round_trip()
{
    LanRequestHeader request;
    request.op = LanOpOpen;
    // Four different bytes make the order visible: stored little-endian, 0x04 lands at byte 4 and
    // 0x01 at byte 7.
    request.sequence = 0x01020304;
    request.arg0 = 2;
    request.arg1 = 1;
    const uint8_t name[] = {'P', '1'};
    std::vector<uint8_t> bytes = LanEncodeRequest(request, name, sizeof(name));
    ok(bytes.size() == LanRequestHeaderSize + 2, "request of %u bytes",
       static_cast<unsigned>(bytes.size()));
    ok(bytes[4] == 0x04 && bytes[7] == 0x01, "sequence not little-endian");
    LanRequestHeader decoded;
    // The test never sets the length itself, so the 2 read back shows that the encoder takes it
    // from the size of the name.
    ok(LanDecodeRequestHeader(bytes.data(), &decoded) && decoded.op == LanOpOpen &&
           decoded.sequence == 0x01020304 && decoded.arg0 == 2 && decoded.arg1 == 1 &&
           decoded.length == 2,
       "request does not read back");

    LanAnswerHeader answer;
    answer.sequence = 9;
    answer.result = 1;
    answer.count = 8;
    // A null payload of size 0 is valid. The count of 8 must survive next to a length of 0, since
    // the two are separate fields.
    bytes = LanEncodeAnswer(answer, nullptr, 0);
    LanAnswerHeader decodedAnswer;
    ok(LanDecodeAnswerHeader(bytes.data(), &decodedAnswer) && decodedAnswer.sequence == 9 &&
           decodedAnswer.result == 1 && decodedAnswer.count == 8 && decodedAnswer.length == 0,
       "answer does not read back");

    // A length beyond any genuine frame is refused rather than allocated.
    bytes[12] = 0xFF;
    bytes[13] = 0xFF;
    bytes[14] = 0xFF;
    bytes[15] = 0xFF;
    // With bytes 12 to 15 all 0xFF, the length reads 0xFFFFFFFF, so the decoder has to check it
    // against a limit before anyone uses it as a size.
    ok(!LanDecodeAnswerHeader(bytes.data(), &decodedAnswer), "oversized answer accepted");
}

void test_waits()
{
    LanTimeouts timeouts;
    // A wait of 0 stands for no limit here, not for giving up at once.
    ok(LanReadWaitMs(timeouts, 4096) == 0 && LanWriteWaitMs(timeouts, 10) == 0,
       "all zero is without limit");
    timeouts.readConstant = 2000;
    timeouts.writeConstant = 2000;
    ok(LanReadWaitMs(timeouts, 4096) == 2000 && LanWriteWaitMs(timeouts, 0x80000) == 2000,
       "constant time-outs");
    // A multiplier is charged per byte on top of the constant: 2 * 4096 + 2000 gives 10192 ms.
    timeouts.readMultiplier = 2;
    timeouts.writeMultiplier = 0xFFFFFFFF;
    ok(LanReadWaitMs(timeouts, 4096) == 2000 + 8192, "read multiplier");
    // 0xFFFFFFFF * 0x80000 does not fit into 32 bits, so the wait must stop at the largest value
    // and not wrap to a short one. The cap is one below 0xFFFFFFFF, which Windows waits take as
    // INFINITE.
    ok(LanWriteWaitMs(timeouts, 0x80000) == 0xFFFFFFFE, "write wait does not saturate");
    LanTimeouts back;
    std::vector<uint8_t> bytes = LanEncodeTimeouts(timeouts);
    ok(LanDecodeTimeouts(bytes.data(), bytes.size(), &back) && back.readConstant == 2000 &&
           back.writeMultiplier == 0xFFFFFFFF,
       "time-outs do not read back");
    // The decoder goes by the size it is given: the same bytes that were just accepted are refused
    // when only 12 are announced.
    ok(!LanDecodeTimeouts(bytes.data(), 12, &back), "short time-outs accepted");
}

}  // namespace

int main()
{
    RUN_TEST(test_port_settings);
    RUN_TEST(test_frames_round_trip);
    RUN_TEST(test_waits);
    return win32_test_finish();
}
