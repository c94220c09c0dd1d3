#include "audio/CWaveRAM.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

namespace {

// Stands in for the capture: it takes the ring's lock, as reader and writer may run on different
// threads, and returns how many bytes the ring accepted. from + n must stay within bytes.
uint32_t Write(CRAMAudio& ram, const std::vector<uint8_t>& bytes, size_t from, size_t n)
{
    std::scoped_lock lock(ram.m_cs);
    return ram.m_pFifo->Write(bytes.data() + from, uint32_t(n));
}

std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> v(n);
    // The uint8_t start value makes the sequence wrap from 255 to 0. Starting at 3 keeps the first
    // byte distinct from a zeroed output buffer.
    std::iota(v.begin(), v.end(), uint8_t(3));
    return v;
}

} // namespace

TEST(WaveRAM, OpensFromItsToken)
{
    CRAMAudio ram(2, 44100, 16, 45328);
    const RamAudioToken token(&ram);
    CWaveRAM live;
    PCMWAVEFORMAT f{};
    ASSERT_TRUE(live.Open(token.Name(), 0, 0, &f));
    EXPECT_STREQ(live.GetName(), "@");
    EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(f.nChannels, 2);
    EXPECT_EQ(f.nSamplesPerSec, 44100u);
    EXPECT_EQ(f.wBitsPerSample, 16);
    EXPECT_EQ(f.nBlockAlign, 4);
    EXPECT_EQ(f.nAvgBytesPerSec, 176400u);
    // Preset to a value other than 0, so the check below proves that GetLength wrote the 0 of a
    // live source.
    uint32_t ms = 77;
    ASSERT_TRUE(live.GetLength(&ms, nullptr));
    EXPECT_EQ(ms, 0u);
    // Probing is refused even for a token that has just been opened with success.
    EXPECT_FALSE(live.ProbeFormat(token.Name(), &f));
    live.Close();
    EXPECT_FALSE(live.GetFormat(&f));

    // A name that only begins with the at sign carries no buffer.
    EXPECT_FALSE(live.Open("@line", 0, 0, &f));
    // Has room for a pointer after the at sign, but every byte there is zero, so no ring can be
    // reached through it.
    const char nullToken[4 + sizeof(void*) + 1] = {'@'};
    EXPECT_FALSE(live.Open(nullToken, 0, 0, &f));
    int32_t count = 0;
    EXPECT_FALSE(live.Read(&count, 4, &count));
}

// A read runs under the mixer's lock: it never waits. A request the ring
// holds whole is served; a shorter fill gives silence and stays for the next
// read; a capture silent for the stall time, or an abort, gives nothing.
TEST(WaveRAM, NeverWaitsAndGivesSilenceUntilARequestIsHeld)
{
    CRAMAudio ram(2, 44100, 16, 45328);
    const RamAudioToken token(&ram);
    CWaveRAM live;
    live.SetStallMs(150);
    ASSERT_TRUE(live.Open(token.Name(), 0, 0, nullptr));
    const auto bytes = Pattern(8820);
    std::vector<uint8_t> out(8820, 0xAA);
    int32_t count = -1;

    ASSERT_EQ(Write(ram, bytes, 0, 8819), 8819u);
    ram.NoteWritten();
    const uint64_t t0 = GetTickCount64();
    EXPECT_TRUE(live.Read(out.data(), 8820, &count));
    EXPECT_LT(GetTickCount64() - t0, 50u);
    EXPECT_EQ(count, 8820);
    EXPECT_EQ(out, std::vector<uint8_t>(8820, 0));
    {
        std::scoped_lock lock(ram.m_cs);
        EXPECT_EQ(ram.m_pFifo->GetFill(), 8819u) << "a short fill stays for the next read";
    }
    ASSERT_EQ(Write(ram, bytes, 8819, 1), 1u);
    // The first request held whole waits one read, so that the reads trail
    // the capture by a buffer.
    EXPECT_TRUE(live.Read(out.data(), 8820, &count));
    EXPECT_EQ(count, 8820);
    EXPECT_EQ(out, std::vector<uint8_t>(8820, 0));
    EXPECT_TRUE(live.Read(out.data(), 8820, &count));
    EXPECT_EQ(count, 8820);
    EXPECT_EQ(out, bytes);

    // No block for the stall time: nothing, at once.
    Sleep(200);
    EXPECT_TRUE(live.Read(out.data(), 8820, &count));
    EXPECT_EQ(count, 0);
    ram.NoteWritten();
    EXPECT_TRUE(live.Read(out.data(), 8820, &count));
    EXPECT_EQ(count, 8820);

    live.Abort();
    EXPECT_TRUE(live.Read(out.data(), 8820, &count));
    EXPECT_EQ(count, 0);
    live.Close();
}

TEST(WaveRAMThreads, RequestLargerThanTheRingIsCapped)
{
    // 1000 bytes of ring in 4-byte frames: a 8820-byte request can never be
    // met whole, so it is served with the 1000 bytes the ring can hold.
    CRAMAudio ram(2, 44100, 16, 1002);
    const RamAudioToken token(&ram);
    CWaveRAM live;
    ASSERT_TRUE(live.Open(token.Name(), 0, 0, nullptr));
    const auto bytes = Pattern(1002);
    ASSERT_EQ(Write(ram, bytes, 0, 1002), 1002u);
    std::vector<uint8_t> out(8820);
    int32_t count = -1;
    const uint64_t t0 = GetTickCount64();
    EXPECT_TRUE(live.Read(out.data(), 8820, &count)); // the first waits one read
    EXPECT_TRUE(live.Read(out.data(), 8820, &count));
    EXPECT_LT(GetTickCount64() - t0, 1000u);
    EXPECT_EQ(count, 1000);
    EXPECT_EQ(std::memcmp(out.data(), bytes.data(), 1000), 0);
    live.Close();
}
