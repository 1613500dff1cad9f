// The command block each ControlCode sends, and which codes a LAN port sends as a
// block rather than as a cancel.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "control_block.h"

namespace {

struct BlockCase {
    ControlCode code;
    std::array<uint8_t, 8> block;
    bool lanBlock;
};

const BlockCase blockCases[] = {
    {0, {0x00, 0, 0, 0, 0, 0, 0, 0}, false},
    {10, {0x06, 0x02, 0, 0, 0, 0, 0, 0}, true},
    {11, {0x06, 0x01, 0, 0, 0, 0, 0, 0}, true},
    {12, {0x06, 0x00, 0, 0, 0, 0, 0, 0}, true},
    {13, {0x20, 0x00, 0, 0, 0, 0, 0, 0}, true},
    // Every other code: the default block on USB, a cancel with the code on LAN.
    {1, {0x04, 0, 0, 0, 0, 0, 0, 0}, false},
    {3, {0x04, 0, 0, 0, 0, 0, 0, 0}, false},
    {9, {0x04, 0, 0, 0, 0, 0, 0, 0}, false},
    {14, {0x04, 0, 0, 0, 0, 0, 0, 0}, false},
    {0x40, {0x04, 0, 0, 0, 0, 0, 0, 0}, false},
    {0xFFFFFFFFu, {0x04, 0, 0, 0, 0, 0, 0, 0}, false},
};

TEST(ControlBlock, EachCodeSendsItsBlock)
{
    for (const BlockCase& c : blockCases) {
        std::array<uint8_t, 8> block;
        block.fill(0xCC);  // every byte is written, the tail too
        BuildControlBlock(c.code, block.data());
        EXPECT_EQ(block, c.block) << "code " << c.code;
        EXPECT_EQ(IsLanControlBlockCode(c.code), c.lanBlock) << "code " << c.code;
    }
}

}  // namespace
