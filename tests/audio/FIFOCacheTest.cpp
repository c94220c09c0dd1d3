/*
 * Checks a byte ring buffer, alone and inside the RAM audio object that holds one, and the token
 * name that leads back to such an object. A write is taken whole or refused, while a read gives
 * what is held. The wrap-around test writes numbered bytes, so a lost, doubled or misplaced byte
 * shows in the values read back.
 */
#include "audio/CFIFOCache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(size_t n, uint8_t first)
{
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

} // namespace

TEST(FIFOCache, WritesAreAllOrNothing)
{
    CFIFOCache ring(100);
    const auto a = Bytes(60, 0);
    EXPECT_EQ(ring.Write(a.data(), 60), 60u);
    EXPECT_EQ(ring.Write(a.data(), 41), 0u); // one byte too many
    EXPECT_EQ(ring.GetFill(), 60u);
    EXPECT_EQ(ring.Write(a.data(), 40), 40u); // exactly the free space
    EXPECT_EQ(ring.GetFill(), 100u);
    EXPECT_EQ(ring.GetFillPercent(), 100);
    EXPECT_EQ(ring.Write(a.data(), 1), 0u);
    EXPECT_EQ(ring.Write(a.data(), 0), 0u);
    // A count near the 32-bit limit must not wrap the size check around.
    EXPECT_TRUE(ring.Reset());
    // The source holds 60 bytes, so accepting such a count would also read far beyond it.
    // 0x80000000 turns negative if taken as signed.
    EXPECT_EQ(ring.Write(a.data(), 0xFFFFFFFFu), 0u);
    EXPECT_EQ(ring.Write(a.data(), 0x80000000u), 0u);
    EXPECT_EQ(ring.GetFill(), 0u);
}

TEST(FIFOCache, WrapsAroundInOrder)
{
    CFIFOCache ring(100);
    const auto first = Bytes(70, 0);
    ASSERT_EQ(ring.Write(first.data(), 70), 70u);
    std::vector<uint8_t> out(100);
    ASSERT_EQ(ring.Read(out.data(), 50), 50u);
    // 60 bytes from position 70: 30 at the end, 30 at the start.
    const auto second = Bytes(60, 70);
    ASSERT_EQ(ring.Write(second.data(), 60), 60u);
    EXPECT_EQ(ring.GetFill(), 80u);
    ASSERT_EQ(ring.Read(out.data(), 100), 80u); // more than held: what is held
    for (size_t i = 0; i < 80; ++i) {
        ASSERT_EQ(out[i], uint8_t(50 + i)) << i;
    }
    EXPECT_EQ(ring.Read(out.data(), 10), 0u);
    // The read position has wrapped too; the ring still runs on.
    const auto full = Bytes(100, 9);
    // Reading 80 bytes from position 50 ended at 30, so this block splits into 70 and 30. A full
    // ring and an empty one both have the two positions on the same spot, and the ring must tell
    // them apart.
    ASSERT_EQ(ring.Write(full.data(), 100), 100u);
    ASSERT_EQ(ring.Read(out.data(), 100), 100u);
    EXPECT_EQ(out, full);
}

TEST(FIFOCache, FillPercentTruncates)
{
    CFIFOCache ring(800000);
    const std::vector<uint8_t> block(8000);
    // 7999 of 800000 is just under 1 percent and reads as 0; one more byte makes 1.
    ASSERT_EQ(ring.Write(block.data(), 7999), 7999u);
    EXPECT_EQ(ring.GetFillPercent(), 0);
    ASSERT_EQ(ring.Write(block.data(), 1), 1u);
    EXPECT_EQ(ring.GetFillPercent(), 1);
}

TEST(FIFOCache, WithoutMemoryEverythingAnswersZero)
{
    // Taken as unsigned, -2147483647 would be a huge size instead of no memory.
    for (int32_t capacity : {0, -1, -2147483647}) {
        CFIFOCache ring(capacity);
        uint8_t buf[4] = {9, 9, 9, 9};
        EXPECT_EQ(ring.Write(buf, 4), 0u);
        EXPECT_EQ(ring.Read(buf, 4), 0u);
        EXPECT_EQ(ring.GetFill(), 0u);
        EXPECT_EQ(ring.GetFillPercent(), 0);
        EXPECT_FALSE(ring.Reset());
        EXPECT_EQ(buf[0], 9);
    }
}

TEST(FIFOCache, LiveBufferCapacity)
{
    CRAMAudio ram(2, 44100, 16, 45328);
    EXPECT_EQ(ram.m_nCapacity, 45328);
    const std::vector<uint8_t> block(35280);
    std::vector<uint8_t> out(45328);
    std::scoped_lock lock(ram.m_cs);
    // 10048 and 35280 add up to the capacity of 45328, so the second block (200 ms of this format)
    // just fits. Later one byte is left over from the read, 35279 are free and the same block is
    // refused.
    ASSERT_EQ(ram.m_pFifo->Write(block.data(), 10048), 10048u);
    EXPECT_EQ(ram.m_pFifo->Write(block.data(), 35280), 35280u); // fits with 10048 held
    EXPECT_EQ(ram.m_pFifo->GetFill(), 45328u);
    ASSERT_EQ(ram.m_pFifo->Read(out.data(), 45327), 45327u);
    ASSERT_EQ(ram.m_pFifo->GetFill(), 1u);
    ASSERT_EQ(ram.m_pFifo->Write(block.data(), 10048), 10048u);
    EXPECT_EQ(ram.m_pFifo->Write(block.data(), 35280), 0u); // 10049 held: dropped
}

TEST(FIFOCache, RamAudioToken)
{
    CRAMAudio ram(2, 44100, 16, 1000);
    const RamAudioToken token(&ram);
    const char* name = token.Name();
    EXPECT_EQ(name[0], '@');
    EXPECT_EQ(name[1], 0);
    EXPECT_EQ(name[2], 0);
    EXPECT_EQ(name[3], 0);
    EXPECT_STREQ(name, "@");
    EXPECT_EQ(RamAudioFromToken(name), &ram);

    EXPECT_EQ(RamAudioFromToken(nullptr), nullptr);
    EXPECT_EQ(RamAudioFromToken("@live"), nullptr);
    EXPECT_EQ(RamAudioFromToken("song.mp3"), nullptr);
    // Begins like a token, '@' and zero bytes, but the rest is zero as well, so it leads to no
    // object.
    const char nullToken[4 + sizeof(void*) + 1] = {'@'};
    EXPECT_EQ(RamAudioFromToken(nullToken), nullptr);
}
