/*
 * Runs the wave output and input calls against a virtual card that records what is played into WAV
 * files and feeds a WAV file to its inputs. The fixture gives a test its own temporary folder and
 * notification log, and the card's settings are shared by the whole process, so they are changed
 * before a device is opened and reloaded afterwards. A buffer is filled, prepared and queued,
 * comes back through a notification, and may only then be unprepared or reused. The tests compare
 * the bytes, positions, order and timing of that round trip, then cover refusals, a vanishing
 * card, the device lists and the environment switches.
 */
#include "platform/VirtualCard.h"
#include "platform/WaveDevice.h"

#include "support/VirtualCardSetup.h"
#include "support/WavFile.h"
#include "support/WavePlayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Shared base of the card tests. GoogleTest builds a new object for each test, so the folder and
// the notification log start fresh, while the card's settings outlive the object and have to be
// put back by TearDown.
class VirtualCardThreads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/quorvel-vcard-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        UseVirtualCard(m_dir);
    }

    void TearDown() override
    {
        // Reading the settings from the environment again drops whatever the test changed, the
        // recording folder included, before that folder is deleted.
        VirtualCard::LoadFromEnvironment();
        std::filesystem::remove_all(m_dir);
    }

    // Reads a copy of the settings, edits it and stores it whole, so fields the edit leaves alone
    // keep their values. The parameter is a plain function pointer, so a lambda passed here can't
    // capture; that is why the capture tests build their file path from s.recordDir instead of
    // m_dir.
    void Change(void (*edit)(VirtualCard::Settings&))
    {
        VirtualCard::Settings s = VirtualCard::GetSettings();
        edit(s);
        VirtualCard::SetSettings(s);
    }

    static double ElapsedMs(Clock::time_point since)
    {
        return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
    }

    std::string m_dir;
    // Handed to the devices by address as the callback's context, so it has to outlive any device
    // opened with it; the tests close the device before they end.
    WaveNotifications m_notes;
};

// Bytes that differ from frame to frame and from buffer to buffer.
std::vector<char> Pattern(size_t bytes, uint32_t seed)
{
    std::vector<char> v(bytes);
    // The same seed gives the same bytes, and the arithmetic wraps modulo 2^32 by the rules for
    // unsigned values. Seed 0 starts x at 1; the first step makes it 1015568748, whose top byte is
    // 60.
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : v) {
        x = x * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after a few steps.
        c = static_cast<char>(x >> 24);
    }
    return v;
}

// The header points into data and the device is given the header's address, so a queued Buffer
// must stay where it is and its vector must not be resized.
struct Buffer
{
    std::vector<char> data;
    WaveHeader header;
};

void Fill(Buffer& b, const std::vector<char>& bytes)
{
    // The copy may move the vector's storage, so the pointer is taken after it. The flags are left
    // alone: a caller that reuses a header clears them itself.
    b.data = bytes;
    b.header.lpData = b.data.data();
    b.header.dwBufferLength = static_cast<uint32_t>(b.data.size());
}

constexpr uint32_t kRate = 44100;
// Bytes per frame, 2 channels of 2 bytes; frame counts are multiplied by it to give buffer sizes.
constexpr uint32_t kBlock = 4; // 16-bit stereo

} // namespace

// A ring of three buffers refilled as each comes back: the recording holds
// exactly the sequence written, it takes about its own duration, the dones
// come in order on the device's thread, and the header is already right
// before the device is closed.
TEST_F(VirtualCardThreads, RingRecordingIsBitExactAndPaced)
{
    const WaveOpenFormat format = MakeOpenFormat(kRate, 2, 16, true);
    HWAVEOUT out = nullptr;
    ASSERT_EQ(WaveOutOpen(&out, 1, format, WaveNotifications::OutProc, &m_notes), WAVE_OK);
    // Paused before the first write, so that all three buffers are queued when the clock starts
    // and the measured time begins with the restart.
    ASSERT_EQ(WaveOutPause(out), WAVE_OK);

    constexpr int kWrites = 20;                      // 20 x 50 ms = 1 s
    // 44100 / 20 = 2205 frames, times 4 bytes = 8820 bytes a write; 20 writes make 44100 frames.
    constexpr uint32_t kBytes = kRate / 20 * kBlock; // 50 ms
    Buffer ring[3];
    std::vector<char> expected;
    int written = 0;
    // Appends the bytes to expected in the order they are written, which is what the recording is
    // compared with at the end. An ASSERT in here leaves only the lambda, which must return void
    // for it.
    auto writeNext = [&](Buffer& b) {
        const std::vector<char> bytes = Pattern(kBytes, static_cast<uint32_t>(written));
        expected.insert(expected.end(), bytes.begin(), bytes.end());
        Fill(b, bytes);
        // Clears what the last round left in the flags, WHDR_DONE among them, before the header is
        // prepared anew.
        b.header.dwFlags = 0;
        ASSERT_EQ(WaveOutPrepareHeader(out, &b.header), WAVE_OK);
        ASSERT_EQ(WaveOutWrite(out, &b.header), WAVE_OK);
        ++written;
    };
    for (Buffer& b : ring) {
        writeNext(b);
    }
    const auto start = Clock::now();
    ASSERT_EQ(WaveOutRestart(out), WAVE_OK);
    // The wait is for a running total, not for one more message. Three writes come before the
    // loop, so the 20th is made after done 17, and dones 18 to 20 only drain the ring.
    for (int done = 1; done <= kWrites; ++done) {
        ASSERT_TRUE(m_notes.WaitFor(WOM_DONE, static_cast<size_t>(done)));
        // Buffers are reused in ring order: done 4 gives index 3 % 3 = 0, the buffer that carried
        // the first write and then the fourth.
        Buffer& b = ring[(done - 1) % 3];
        // The n-th done, not the last: a later one may already have come.
        EXPECT_EQ(m_notes.Headers(WOM_DONE)[static_cast<size_t>(done - 1)], &b.header)
            << "done out of order at " << done;
        EXPECT_TRUE(b.header.dwFlags & WHDR_DONE);
        EXPECT_FALSE(b.header.dwFlags & WHDR_INQUEUE);
        ASSERT_EQ(WaveOutUnprepareHeader(out, &b.header), WAVE_OK);
        if (written < kWrites) {
            writeNext(b);
        }
    }
    const double elapsedMs = ElapsedMs(start);
    // 20 buffers of 50 ms last 1000 ms; the bound leaves 10 ms of slack.
    EXPECT_GE(elapsedMs, 990.0);
    EXPECT_LT(elapsedMs, 1900.0); // half speed would take 2000 ms; a loaded machine adds some

    uint32_t position = 0;
    ASSERT_EQ(WaveOutGetPositionSamples(out, &position), WAVE_OK);
    // The position counts frames, not the samples of each channel: 20 x 2205 = 44100.
    EXPECT_EQ(position, kRate);

    ASSERT_EQ(VirtualCard::Recordings().size(), 1u);
    const std::string path = VirtualCard::Recordings()[0];
    EXPECT_EQ(std::filesystem::path(path).filename(), "out1-1.wav");
    WavData live;
    ASSERT_TRUE(ReadWavFile(path, live));
    EXPECT_EQ(live.Frames(), kRate) << "header not rewritten while open";

    ASSERT_EQ(WaveOutClose(out), WAVE_OK);
    // Read straight after the close without waiting, so WOM_CLOSE has to be delivered before
    // WaveOutClose returns.
    const std::vector<WaveNotifications::Entry> entries = m_notes.Entries();
    EXPECT_EQ(entries.front().message, WOM_OPEN);
    EXPECT_EQ(entries.back().message, WOM_CLOSE);

    WavData wav;
    std::string error;
    ASSERT_TRUE(ReadWavFile(path, wav, &error)) << error;
    // The device was opened with the extensible form of the format; the recording still reads back
    // as plain PCM.
    EXPECT_EQ(wav.format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(wav.format.nChannels, 2);
    EXPECT_EQ(wav.format.nSamplesPerSec, kRate);
    EXPECT_EQ(wav.format.wBitsPerSample, 16);
    EXPECT_TRUE(wav.bytes == expected);
}

// Pause freezes the position and holds the buffer back; restart goes on
// from where it stopped.
TEST_F(VirtualCardThreads, PauseStopsTheClock)
{
    HWAVEOUT out = nullptr;
    ASSERT_EQ(WaveOutOpen(&out, 0, MakeOpenFormat(kRate, 2, 16), WaveNotifications::OutProc, &m_notes),
              WAVE_OK);
    Buffer b;
    // 500 ms, so that a machine that stalls the test for a while still
    // pauses the buffer before its end.
    Fill(b, Pattern(kRate / 2 * kBlock, 7));
    ASSERT_EQ(WaveOutPrepareHeader(out, &b.header), WAVE_OK);
    // Taken before the write because this device isn't paused and may start playing at once.
    const auto start = Clock::now();
    ASSERT_EQ(WaveOutWrite(out, &b.header), WAVE_OK);
    std::this_thread::sleep_for(60ms);
    ASSERT_EQ(WaveOutPause(out), WAVE_OK);
    uint32_t p1 = 0;
    uint32_t p2 = 0;
    ASSERT_EQ(WaveOutGetPositionSamples(out, &p1), WAVE_OK);
    EXPECT_GT(p1, 0u);
    EXPECT_LT(p1, kRate / 2);
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(WaveOutGetPositionSamples(out, &p2), WAVE_OK);
    EXPECT_EQ(p1, p2);
    EXPECT_EQ(m_notes.Count(WOM_DONE), 0u);
    ASSERT_EQ(WaveOutRestart(out), WAVE_OK);
    ASSERT_TRUE(m_notes.WaitFor(WOM_DONE, 1));
    // 500 ms of sound plus at least 200 ms of pause make 700 ms, less 10 ms of slack. Had the
    // pause not held the buffer, the done could have come after about 500 ms.
    EXPECT_GE(ElapsedMs(start), 690.0);
    ASSERT_EQ(WaveOutGetPositionSamples(out, &p2), WAVE_OK);
    // Exactly the 22050 frames of the buffer: the time spent paused adds nothing, and no frame is
    // lost or counted twice at the restart.
    EXPECT_EQ(p2, kRate / 2);
    ASSERT_EQ(WaveOutClose(out), WAVE_OK);
}

// Reset hands every queued buffer back, in order, before it returns; the
// position starts again from 0 and later writes play normally.
TEST_F(VirtualCardThreads, ResetReturnsEveryBufferAtOnce)
{
    HWAVEOUT out = nullptr;
    ASSERT_EQ(WaveOutOpen(&out, 0, MakeOpenFormat(kRate, 2, 16), WaveNotifications::OutProc, &m_notes),
              WAVE_OK);
    Buffer bufs[4];
    for (Buffer& b : bufs) {
        Fill(b, Pattern(kRate / 2 * kBlock, 3)); // 500 ms each
        ASSERT_EQ(WaveOutPrepareHeader(out, &b.header), WAVE_OK);
        ASSERT_EQ(WaveOutWrite(out, &b.header), WAVE_OK);
    }
    // While a buffer is queued it can be neither unprepared nor queued a second time. The refused
    // write must leave no trace either, as the reset below hands back exactly four.
    EXPECT_EQ(WaveOutUnprepareHeader(out, &bufs[0].header), WAVE_ERR_STILLPLAYING);
    EXPECT_EQ(WaveOutWrite(out, &bufs[0].header), WAVE_ERR_STILLPLAYING);
    std::this_thread::sleep_for(20ms);
    const auto start = Clock::now();
    ASSERT_EQ(WaveOutReset(out), WAVE_OK);
    // The queue holds 2 s of sound, so returning within 200 ms shows that the reset doesn't play
    // it out.
    EXPECT_LT(ElapsedMs(start), 200.0);
    const std::vector<WaveHeader*> done = m_notes.Headers(WOM_DONE);
    ASSERT_EQ(done.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(done[i], &bufs[i].header);
        // The mask keeps the two flags of interest, so one comparison checks that DONE is set and
        // INQUEUE is clear.
        EXPECT_EQ(bufs[i].header.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
    }
    // Starts at a value other than 0, so that the 0 expected below must come from the call.
    uint32_t position = 99;
    ASSERT_EQ(WaveOutGetPositionSamples(out, &position), WAVE_OK);
    EXPECT_EQ(position, 0u);

    Buffer more;
    Fill(more, Pattern(441 * kBlock, 9));
    ASSERT_EQ(WaveOutPrepareHeader(out, &more.header), WAVE_OK);
    ASSERT_EQ(WaveOutWrite(out, &more.header), WAVE_OK);
    // Four dones came from the reset, so the fifth is the new buffer's.
    ASSERT_TRUE(m_notes.WaitFor(WOM_DONE, 5));
    ASSERT_EQ(WaveOutClose(out), WAVE_OK);
    WavData wav;
    ASSERT_TRUE(ReadWavFile(VirtualCard::Recordings()[0], wav));
    // The first buffer had about 20 ms of play before the reset, yet the recording holds only the
    // later buffer: a part-played buffer leaves nothing in the file.
    EXPECT_TRUE(wav.bytes == more.data) << "reset buffers must not be recorded";
}

// The sample counter can start just below 2^32 and wraps like a card's.
TEST_F(VirtualCardThreads, CounterStartWraps)
{
    // 4294967040 is 2^32 - 256, so the counter wraps after 256 frames.
    Change([](VirtualCard::Settings& s) { s.counterStart = 4294967040u; });
    HWAVEOUT out = nullptr;
    ASSERT_EQ(WaveOutOpen(&out, 0, MakeOpenFormat(kRate, 2, 16), WaveNotifications::OutProc, &m_notes),
              WAVE_OK);
    uint32_t position = 0;
    ASSERT_EQ(WaveOutGetPositionSamples(out, &position), WAVE_OK);
    EXPECT_EQ(position, 4294967040u);
    Buffer b;
    // 512 frames: the first 256 bring the counter to 2^32, which is 0, and the other 256 leave it
    // at 256.
    Fill(b, Pattern(512 * kBlock, 1));
    ASSERT_EQ(WaveOutPrepareHeader(out, &b.header), WAVE_OK);
    ASSERT_EQ(WaveOutWrite(out, &b.header), WAVE_OK);
    ASSERT_TRUE(m_notes.WaitFor(WOM_DONE, 1));
    ASSERT_EQ(WaveOutGetPositionSamples(out, &position), WAVE_OK);
    EXPECT_EQ(position, 256u);
    ASSERT_EQ(WaveOutClose(out), WAVE_OK);
}

namespace {

// One row of the table: the two refusal switches to set on the card, the format to open with, and
// the result expected from outputs and inputs alike.
struct OpenCase
{
    const char* name;
    bool noExtensible;
    bool refuseAll;
    WaveOpenFormat format;
    int expected;
};

// Two channels of 16 bits need a block of 4 bytes; 3 contradicts the other fields, which are left
// valid so that nothing else can cause the refusal.
WaveOpenFormat BadBlockAlign()
{
    WaveOpenFormat f = MakeOpenFormat(kRate, 2, 16);
    f.pcm.nBlockAlign = 3;
    return f;
}

// The names become part of the test names, so they must be unique and hold only letters and
// digits. The switch rows use formats that are valid in themselves, so the switch alone decides
// the result.
const OpenCase kOpenCases[] = {
    {"PlainAccepted", false, false, MakeOpenFormat(kRate, 2, 16), WAVE_OK},
    {"ExtensibleAccepted", false, false, MakeOpenFormat(48000, 6, 24, true), WAVE_OK},
    {"ExtensibleRefused", true, false, MakeOpenFormat(kRate, 2, 16, true), WAVE_ERR_BADFORMAT},
    {"PlainStillAcceptedWithoutExtensible", true, false, MakeOpenFormat(kRate, 2, 16), WAVE_OK},
    {"RefuseAllPlain", false, true, MakeOpenFormat(kRate, 2, 16), WAVE_ERR_BADFORMAT},
    {"RefuseAllExtensible", false, true, MakeOpenFormat(kRate, 1, 8, true), WAVE_ERR_BADFORMAT},
    {"TwelveBits", false, false, MakeOpenFormat(kRate, 2, 12), WAVE_ERR_BADFORMAT},
    {"InconsistentBlockAlign", false, false, BadBlockAlign(), WAVE_ERR_BADFORMAT},
};

class VirtualCardOpenThreads : public VirtualCardThreads, public ::testing::WithParamInterface<OpenCase>
{
};

} // namespace

// The settings are edited by hand here because Change takes no capturing lambda and the values
// come from the test's parameter.
TEST_P(VirtualCardOpenThreads, FormatSwitches)
{
    const OpenCase& c = GetParam();
    VirtualCard::Settings s = VirtualCard::GetSettings();
    s.noExtensible = c.noExtensible;
    s.refuseAll = c.refuseAll;
    VirtualCard::SetSettings(s);
    for (int index : {kWaveDefaultDevice, 0}) {
        HWAVEOUT out = nullptr;
        EXPECT_EQ(WaveOutOpen(&out, index, c.format, nullptr, nullptr), c.expected) << "output " << index;
        // A refused opening must leave the handle null, and a successful one must set it.
        EXPECT_EQ(out != nullptr, c.expected == WAVE_OK);
        if (out != nullptr) {
            EXPECT_EQ(WaveOutClose(out), WAVE_OK);
        }
        HWAVEIN in = nullptr;
        EXPECT_EQ(WaveInOpen(&in, index, c.format, nullptr, nullptr), c.expected) << "input " << index;
        if (in != nullptr) {
            EXPECT_EQ(WaveInClose(in), WAVE_OK);
        }
    }
    // Neither the refused openings nor the closed ones may still count as open.
    EXPECT_EQ(VirtualCard::OpenDeviceCount(), 0);
}

// Uses the row's name as the suffix, so a failure shows as FormatSwitches/TwelveBits rather than
// as a number.
INSTANTIATE_TEST_SUITE_P(VirtualCard, VirtualCardOpenThreads, ::testing::ValuesIn(kOpenCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VirtualCardThreads, OpenChecksIndexAndHandles)
{
    HWAVEOUT out = nullptr;
    // The card under test has three outputs and two inputs, so 3 here and 2 for the input are the
    // first indices past the end. -1 means the default device, which makes -2 the first invalid
    // index below it.
    EXPECT_EQ(WaveOutOpen(&out, 3, MakeOpenFormat(kRate, 2, 16), nullptr, nullptr), WAVE_ERR_BADDEVICEID);
    EXPECT_EQ(WaveOutOpen(&out, -2, MakeOpenFormat(kRate, 2, 16), nullptr, nullptr), WAVE_ERR_BADDEVICEID);
    HWAVEIN in = nullptr;
    EXPECT_EQ(WaveInOpen(&in, 2, MakeOpenFormat(kRate, 2, 16), nullptr, nullptr), WAVE_ERR_BADDEVICEID);
    WaveHeader h;
    EXPECT_EQ(WaveOutWrite(nullptr, &h), WAVE_ERR_INVALHANDLE);
    EXPECT_EQ(WaveOutClose(nullptr), WAVE_ERR_INVALHANDLE);
    EXPECT_EQ(WaveInAddBuffer(nullptr, &h), WAVE_ERR_INVALHANDLE);

    ASSERT_EQ(WaveOutOpen(&out, 0, MakeOpenFormat(kRate, 2, 16), nullptr, nullptr), WAVE_OK);
    std::vector<char> data(400);
    h.lpData = data.data();
    h.dwBufferLength = 400;
    // The data pointer is valid and 400 bytes are 100 whole frames, so the missing prepare is the
    // one reason left to refuse the write.
    EXPECT_EQ(WaveOutWrite(out, &h), WAVE_ERR_UNPREPARED);
    EXPECT_EQ(WaveOutClose(out), WAVE_OK);
}

// Several openers of one output at once, as the mixers do, and the default
// device: each opening plays and records on its own.
TEST_F(VirtualCardThreads, SeveralOpenersRecordSeparately)
{
    HWAVEOUT a = nullptr;
    HWAVEOUT b = nullptr;
    HWAVEOUT d = nullptr;
    // A log per opening, so that a done from one device can't satisfy the wait for another.
    WaveNotifications notesB;
    WaveNotifications notesD;
    ASSERT_EQ(WaveOutOpen(&a, 0, MakeOpenFormat(kRate, 2, 16), WaveNotifications::OutProc, &m_notes),
              WAVE_OK);
    ASSERT_EQ(WaveOutOpen(&b, 0, MakeOpenFormat(22050, 1, 8), WaveNotifications::OutProc, &notesB), WAVE_OK);
    ASSERT_EQ(WaveOutOpen(&d, -1, MakeOpenFormat(kRate, 2, 16), WaveNotifications::OutProc, &notesD),
              WAVE_OK);
    Buffer ba;
    Buffer bb;
    Buffer bd;
    Fill(ba, Pattern(4410 * kBlock, 1));
    // 2205 bytes of 8-bit mono at 22050 Hz last 100 ms, as long as the 4410 frames given to the
    // first device.
    Fill(bb, Pattern(2205, 2));
    Fill(bd, Pattern(441 * kBlock, 3));
    for (auto [dev, buf] : {std::pair{a, &ba}, std::pair{b, &bb}, std::pair{d, &bd}}) {
        ASSERT_EQ(WaveOutPrepareHeader(dev, &buf->header), WAVE_OK);
        ASSERT_EQ(WaveOutWrite(dev, &buf->header), WAVE_OK);
    }
    ASSERT_TRUE(m_notes.WaitFor(WOM_DONE, 1));
    ASSERT_TRUE(notesB.WaitFor(WOM_DONE, 1));
    ASSERT_TRUE(notesD.WaitFor(WOM_DONE, 1));
    EXPECT_EQ(VirtualCard::OpenDeviceCount(), 3);
    for (HWAVEOUT dev : {a, b, d}) {
        ASSERT_EQ(WaveOutClose(dev), WAVE_OK);
    }
    const std::vector<std::string> paths = VirtualCard::Recordings();
    ASSERT_EQ(paths.size(), 3u);
    // Files are numbered per output in the order of opening, so the second opening of output 0
    // gets 2. The default device counts apart from output 0.
    const char* names[] = {"out0-1.wav", "out0-2.wav", "outdefault-1.wav"};
    const Buffer* bufs[] = {&ba, &bb, &bd};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(std::filesystem::path(paths[i]).filename(), names[i]);
        WavData wav;
        ASSERT_TRUE(ReadWavFile(paths[i], wav));
        EXPECT_TRUE(wav.bytes == bufs[i]->data) << names[i];
    }
    // The second opening keeps its own format in its file, though output 0 was already open at
    // 44100 Hz and 16 bits.
    WavData eight;
    ASSERT_TRUE(ReadWavFile(paths[1], eight));
    EXPECT_EQ(eight.format.wBitsPerSample, 8);
    EXPECT_EQ(eight.format.nSamplesPerSec, 22050u);
}

// A vanished card hands the queue back, refuses further work with
// WAVE_ERR_NODRIVER and lists nothing; the timer switch does the same.
TEST_F(VirtualCardThreads, VanishMakesCallsFailWithNoDriver)
{
    HWAVEOUT out = nullptr;
    ASSERT_EQ(WaveOutOpen(&out, 0, MakeOpenFormat(kRate, 2, 16), WaveNotifications::OutProc, &m_notes),
              WAVE_OK);
    Buffer b;
    Fill(b, Pattern(kRate * kBlock * 5, 1)); // 5 s, never played out
    ASSERT_EQ(WaveOutPrepareHeader(out, &b.header), WAVE_OK);
    ASSERT_EQ(WaveOutWrite(out, &b.header), WAVE_OK);
    VirtualCard::SetVanished(true);
    // The wait ends after 2 s and the buffer lasts 5 s, so the done can only come from the card
    // vanishing.
    ASSERT_TRUE(m_notes.WaitFor(WOM_DONE, 1, 2s));
    ASSERT_EQ(WaveOutUnprepareHeader(out, &b.header), WAVE_OK);
    // Preparing still works on a vanished card. The header has to be prepared here, or the write
    // could be refused for that instead of for the missing driver.
    ASSERT_EQ(WaveOutPrepareHeader(out, &b.header), WAVE_OK);
    EXPECT_EQ(WaveOutWrite(out, &b.header), WAVE_ERR_NODRIVER);
    EXPECT_NE(WaveErrorText(WAVE_ERR_NODRIVER).find("disparue"), std::string::npos);
    uint32_t position = 0;
    EXPECT_EQ(WaveOutGetPositionSamples(out, &position), WAVE_ERR_NODRIVER);
    EXPECT_EQ(WaveOutGetNumDevs(), 0u);
    EXPECT_EQ(FindWaveOutDevice("Virtual Out 1"), -1);
    HWAVEOUT other = nullptr;
    EXPECT_EQ(WaveOutOpen(&other, -1, MakeOpenFormat(kRate, 2, 16), nullptr, nullptr), WAVE_ERR_NODRIVER);
    // Reset and close must still succeed, so that the owner of a handle can let it go after the
    // card has vanished.
    EXPECT_EQ(WaveOutReset(out), WAVE_OK);
    EXPECT_EQ(WaveOutClose(out), WAVE_OK);

    VirtualCard::SetVanished(false);
    // Long enough for the 10 ms buffer below to play first on a loaded machine.
    Change([](VirtualCard::Settings& s) { s.vanishAfterMs = 600; });
    WaveNotifications notes;
    ASSERT_EQ(WaveOutOpen(&out, 0, MakeOpenFormat(kRate, 2, 16), WaveNotifications::OutProc, &notes),
              WAVE_OK);
    Buffer small;
    Fill(small, Pattern(441 * kBlock, 2));
    ASSERT_EQ(WaveOutPrepareHeader(out, &small.header), WAVE_OK);
    ASSERT_EQ(WaveOutWrite(out, &small.header), WAVE_OK);
    ASSERT_TRUE(notes.WaitFor(WOM_DONE, 1));
    ASSERT_EQ(WaveOutPrepareHeader(out, &b.header), WAVE_OK);
    ASSERT_EQ(WaveOutWrite(out, &b.header), WAVE_OK);
    // The second done on this log; the 3 s limit is again shorter than the 5 s buffer, so playing
    // to the end can't satisfy it.
    ASSERT_TRUE(notes.WaitFor(WOM_DONE, 2, 3s)) << "queue not handed back when the timer fired";
    EXPECT_TRUE(VirtualCard::IsVanished());
    EXPECT_EQ(WaveOutWrite(out, &small.header), WAVE_ERR_NODRIVER);
    EXPECT_EQ(WaveOutClose(out), WAVE_OK);
}

// The inputs play the file in real time into the queued buffers, silence
// after its end; stop hands back the buffer being filled with what it holds,
// reset hands back the rest.
TEST_F(VirtualCardThreads, CapturePlaysTheInputFile)
{
    const PCMWAVEFORMAT pcm = MakePcmFormat(kRate, 2, 16);
    // 11025 frames, 44100 bytes: shorter than the 300 ms of the first three buffers, so the end of
    // the file falls inside the third.
    const std::vector<char> source = Pattern(kRate / 4 * kBlock, 5); // 250 ms
    const std::string input = m_dir + "/input.wav";
    ASSERT_TRUE(WriteWavFile(input, pcm, source));
    Change([](VirtualCard::Settings& s) { s.inputFile = s.recordDir + "/input.wav"; });

    HWAVEIN in = nullptr;
    ASSERT_EQ(WaveInOpen(&in, 0, MakeOpenFormat(kRate, 2, 16, true), WaveNotifications::InProc, &m_notes),
              WAVE_OK);
    // Three buffers of 100 ms, then two of a second: the stop below must
    // come while the fourth fills, even on a machine that stalls the test.
    Buffer bufs[5];
    for (int i = 0; i < 5; ++i) {
        Buffer& b = bufs[i];
        // The 'x' filling makes sure that the zeros expected after the file's end were written by
        // the device and not there before.
        Fill(b, std::vector<char>((i < 3 ? kRate / 10 : kRate) * kBlock, 'x'));
        ASSERT_EQ(WaveInPrepareHeader(in, &b.header), WAVE_OK);
        ASSERT_EQ(WaveInAddBuffer(in, &b.header), WAVE_OK);
    }
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(m_notes.Count(WIM_DATA), 0u) << "captured before start";
    const auto start = Clock::now();
    ASSERT_EQ(WaveInStart(in), WAVE_OK);
    ASSERT_TRUE(m_notes.WaitFor(WIM_DATA, 3));
    EXPECT_GE(ElapsedMs(start), 295.0);
    std::vector<char> got;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m_notes.Headers(WIM_DATA)[i], &bufs[i].header);
        ASSERT_EQ(bufs[i].header.dwBytesRecorded, bufs[i].header.dwBufferLength);
        got.insert(got.end(), bufs[i].data.begin(), bufs[i].data.end());
    }
    std::vector<char> expected = source;
    // Three buffers hold 52920 bytes and the file 44100, so the last 8820 bytes, 50 ms, must be
    // zero.
    expected.resize(got.size(), 0); // silence after the end of the file
    EXPECT_TRUE(got == expected);

    std::this_thread::sleep_for(40ms);
    ASSERT_EQ(WaveInStop(in), WAVE_OK);
    // Counted without a wait: the stop has to deliver the part-filled buffer before it returns.
    ASSERT_EQ(m_notes.Count(WIM_DATA), 4u);
    EXPECT_GT(bufs[3].header.dwBytesRecorded, 0u);
    EXPECT_LT(bufs[3].header.dwBytesRecorded, bufs[3].header.dwBufferLength);
    // The stop may fall at any moment, but the bytes handed back must end on a whole frame.
    EXPECT_EQ(bufs[3].header.dwBytesRecorded % kBlock, 0u);
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(m_notes.Count(WIM_DATA), 4u) << "stopped input went on";
    ASSERT_EQ(WaveInReset(in), WAVE_OK);
    ASSERT_EQ(m_notes.Count(WIM_DATA), 5u);
    // The fifth buffer stayed queued through the stop and never received sound, so the reset
    // returns it empty.
    EXPECT_EQ(bufs[4].header.dwBytesRecorded, 0u);
    EXPECT_EQ(WaveInClose(in), WAVE_OK);
    EXPECT_EQ(m_notes.Entries().back().message, WIM_CLOSE);
}

// A file in another format than the opened one gives silence, not garbage.
TEST_F(VirtualCardThreads, CaptureOfMismatchedFileIsSilent)
{
    const std::string input = m_dir + "/mono.wav";
    // Rate and sample size match the opened format; only the channel count differs, and that alone
    // must be enough to rule the file out.
    ASSERT_TRUE(WriteWavFile(input, MakePcmFormat(kRate, 1, 16), Pattern(8820, 1)));
    Change([](VirtualCard::Settings& s) { s.inputFile = s.recordDir + "/mono.wav"; });
    HWAVEIN in = nullptr;
    ASSERT_EQ(WaveInOpen(&in, 1, MakeOpenFormat(kRate, 2, 16), WaveNotifications::InProc, &m_notes), WAVE_OK);
    Buffer b;
    Fill(b, std::vector<char>(441 * kBlock, 'x'));
    ASSERT_EQ(WaveInPrepareHeader(in, &b.header), WAVE_OK);
    ASSERT_EQ(WaveInAddBuffer(in, &b.header), WAVE_OK);
    ASSERT_EQ(WaveInStart(in), WAVE_OK);
    ASSERT_TRUE(m_notes.WaitFor(WIM_DATA, 1));
    EXPECT_TRUE(b.data == std::vector<char>(441 * kBlock, 0));
    EXPECT_EQ(WaveInClose(in), WAVE_OK);
}

// The lists: names by index, exact case-sensitive look-up, the edge indices.
class VirtualCardLists : public VirtualCardThreads
{
};

TEST_F(VirtualCardLists, ListsAndLookUp)
{
    // Starts with one stale entry, so the listing must replace what the vector held and not append
    // to it.
    std::vector<WaveDeviceInfo> list(1);
    ASSERT_TRUE(EnumWaveOutDevices(list));
    ASSERT_EQ(list.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(list[i].index, i);
        EXPECT_EQ(std::string(list[i].szName), "Virtual Out " + std::to_string(i + 1));
    }
    ASSERT_TRUE(EnumWaveInDevices(list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_STREQ(list[1].szName, "Virtual In 2");

    // A name with the index expected from each list, -1 where it isn't found. Every name is looked
    // up in both, so an output's name must not turn up among the inputs.
    struct Find
    {
        const char* name;
        int out;
        int in;
    };
    for (const Find& f : {Find{"Virtual Out 2", 1, -1}, Find{"Virtual In 1", -1, 0},
                          Find{"virtual out 2", -1, -1}, Find{"Virtual Out", -1, -1},
                          Find{"Virtual Out 2 ", -1, -1}, Find{"", -1, -1}, Find{nullptr, -1, -1}}) {
        EXPECT_EQ(FindWaveOutDevice(f.name), f.out) << (f.name ? f.name : "(null)");
        EXPECT_EQ(FindWaveInDevice(f.name), f.in) << (f.name ? f.name : "(null)");
    }

    char name[32] = "unchanged";
    // Names count from 1 and indices from 0, so index 2 is the last of three outputs and 3 is out
    // of range.
    EXPECT_TRUE(GetWaveOutDeviceName(2, name));
    EXPECT_STREQ(name, "Virtual Out 3");
    EXPECT_FALSE(GetWaveOutDeviceName(3, name));
    EXPECT_FALSE(GetWaveOutDeviceName(-1, name));
    EXPECT_FALSE(GetWaveOutDeviceName(0, nullptr));
    EXPECT_TRUE(GetWaveInDeviceName(0, name));
    EXPECT_STREQ(name, "Virtual In 1");
    EXPECT_FALSE(GetWaveInDeviceName(2, name));

    Change([](VirtualCard::Settings& s) { s.outputs = 0; });
    // With no outputs the listing still succeeds and gives an empty list; having no device isn't
    // an error.
    ASSERT_TRUE(EnumWaveOutDevices(list));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(FindWaveOutDevice("Virtual Out 1"), -1);
    EXPECT_FALSE(GetWaveOutDeviceName(0, name));
}

// Stands outside the fixture, so it has to put the environment and the card's settings back
// itself.
TEST(VirtualCardEnvironment, SwitchesAreReadFromTheEnvironment)
{
    setenv("QUORVEL_VIRTUAL_CARD", "1", 1);
    setenv("QUORVEL_VCARD_OUTPUTS", "5", 1);
    setenv("QUORVEL_VCARD_DIR", "/tmp/rec", 1);
    setenv("QUORVEL_VCARD_NO_EXTENSIBLE", "1", 1);
    setenv("QUORVEL_VCARD_COUNTER_START", "4294967040", 1);
    setenv("QUORVEL_VCARD_VANISH_AFTER_MS", "2500", 1);
    VirtualCard::LoadFromEnvironment();
    // Keeps a copy, so that the variables can be removed and the settings reloaded before the
    // checks; a failed check then leaves nothing behind for later tests.
    const VirtualCard::Settings s = VirtualCard::GetSettings();
    for (const char* name :
         {"QUORVEL_VIRTUAL_CARD", "QUORVEL_VCARD_OUTPUTS", "QUORVEL_VCARD_DIR", "QUORVEL_VCARD_NO_EXTENSIBLE",
          "QUORVEL_VCARD_COUNTER_START", "QUORVEL_VCARD_VANISH_AFTER_MS"}) {
        unsetenv(name);
    }
    VirtualCard::LoadFromEnvironment();
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.outputs, 5u);
    // No variable was set for the inputs, so this is the default count.
    EXPECT_EQ(s.inputs, 2u);
    EXPECT_EQ(s.recordDir, "/tmp/rec");
    EXPECT_TRUE(s.noExtensible);
    EXPECT_FALSE(s.refuseAll);
    // The value is above the largest signed 32-bit number, so it must be read as unsigned or wider
    // to arrive intact.
    EXPECT_EQ(s.counterStart, 4294967040u);
    EXPECT_EQ(s.vanishAfterMs, 2500);
    // Asks the card itself, not the copy: once the variables are gone, the reload has switched it
    // off.
    EXPECT_FALSE(VirtualCard::IsEnabled());
}
