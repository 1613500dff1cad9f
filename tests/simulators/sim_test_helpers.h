// Drives a simulated printer the way the status service does: status reads in
// 4096-byte passes and data queries polled every 100 ms.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data_query.h"
#include "sim_printer.h"
#include "status_reply_format.h"

constexpr size_t PassSize = 4096;
constexpr uint8_t StatusRequestBlock[8] = {0x40, 0, 0, 0, 0, 0, 0, 0};

// What a series of read passes returned. When a pass fails, ok is false and the sizes and bytes of
// the passes before it are kept.
struct StatusRead {
    bool ok = true;
    std::vector<size_t> passes;
    std::vector<uint8_t> bytes;  // every byte of every pass
};

class PrinterTest : public ::testing::Test {
protected:
    // The printer is created at this time and the tests give absolute times, so an offset into a
    // scenario has to be added to it.
    static constexpr uint64_t Start = 10000;
    SimPrinter* printer = nullptr;

    void SetUp() override { printer = SimCreatePrinter("KR905 LP on USB001", Start); }
    void TearDown() override { SimDestroyPrinter(printer); }

    // A failing ASSERT leaves only this helper, so the calling test still goes on to its own
    // checks.
    void Script(const char* text, uint64_t atMs = Start)
    {
        std::string error;
        ASSERT_TRUE(SimLoadScenario(printer, text, atMs, &error)) << error;
    }
    void Now(const char* step, uint64_t atMs)
    {
        std::string error;
        ASSERT_TRUE(SimApplyNow(printer, step, atMs, &error)) << error;
    }

    // Reads passes until one is shorter than 4096 bytes, as the service does.
    StatusRead ReadPasses(uint64_t atMs, SimAttachment via)
    {
        StatusRead read;
        // The limit ends the loop for a printer that keeps sending full passes. A reply of 5000
        // bytes takes passes of 4096 and 904, while one of exactly 4096 needs a further read,
        // since a full pass does not show the end.
        for (int guard = 0; guard < 16; guard++) {
            SimAnswer answer = SimRead(printer, atMs, via, PassSize);
            if (answer.outcome != SimSucceeded) {
                read.ok = false;
                return read;
            }
            read.passes.push_back(answer.bytes.size());
            read.bytes.insert(read.bytes.end(), answer.bytes.begin(), answer.bytes.end());
            if (answer.bytes.size() < PassSize)
                return read;
        }
        ADD_FAILURE() << "no short pass";
        return read;
    }
    // Over USB the status request goes out before the reads, while LanStatus starts reading
    // straight away.
    StatusRead UsbStatus(uint64_t atMs)
    {
        SimVendorCommand(printer, atMs, SimViaUsb, StatusRequestBlock, sizeof(StatusRequestBlock));
        return ReadPasses(atMs, SimViaUsb);
    }
    StatusRead LanStatus(uint64_t atMs) { return ReadPasses(atMs, SimViaLanRead); }
    StatusRead Status(uint64_t atMs, SimAttachment via)
    {
        return via == SimViaUsb ? UsbStatus(atMs) : LanStatus(atMs);
    }
    // Takes the reply by peeking instead of through read passes, so no request is sent first.
    // EXPECT is needed here because ASSERT cannot be used in a function that returns a value.
    StatusReplyFields Fields(uint64_t atMs)
    {
        StatusReplyFields fields;
        std::vector<uint8_t> reply = SimPeekStatusReply(printer, atMs);
        EXPECT_TRUE(DecodeStatusReply(reply.data(), reply.size(), &fields));
        return fields;
    }
};
