/*
 * Drives the wave-out and wave-in calls through ALSA while the virtual card is switched off. The
 * fixtures give ALSA a default device that the test controls: a file PCM chosen through
 * ALSA_CONFIG_PATH, or a private PulseAudio server found through XDG_RUNTIME_DIR, so those
 * variables must be set before a device is opened. The playback tests queue prepared headers, wait
 * on the WaveNotifications object passed with the callback, then check order, flags and bytes.
 * Card settings and environment are process-wide, so set-up and tear-down decide what the next
 * test starts from.
 */
#include "platform/VirtualCard.h"
#include "platform/WaveDevice.h"
#include "platform/WaveDeviceImpl.h"

#include "support/WavFile.h"
#include "support/WavePlayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kRate = 44100;
// Bytes in one frame of 16-bit stereo, 2 channels of 2 bytes. Byte sizes below are frames times
// this, so 100 ms is 44100 / 10 * 4 = 17640 bytes.
constexpr uint32_t kBlock = 4;

// mkdtemp overwrites the six X's in place, so the string itself ends up holding the path of the
// new directory. A failure gives an empty string, which the caller has to check.
std::string MakeTempDir(const char* prefix)
{
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

// Makes sure the virtual card is off for ALSA tests, whatever the
// environment says, and puts it back afterwards.
class AlsaFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_saved = VirtualCard::GetSettings();
        VirtualCard::Settings off = m_saved;
        off.enabled = false;
        VirtualCard::SetSettings(off);
        m_dir = MakeTempDir("quorvel-alsa");
        ASSERT_FALSE(m_dir.empty());
    }
    // The remove_all overload with an error code does not throw, so a directory that can't be
    // removed doesn't turn a passed test into a failed one.
    void TearDown() override
    {
        unsetenv("ALSA_CONFIG_PATH");
        VirtualCard::SetSettings(m_saved);
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    VirtualCard::Settings m_saved;
    std::string m_dir;
    WaveNotifications m_notes;
};

// The header points into the vector beside it. While the header is queued, the Buffer must stay
// alive and its vector must not be resized.
struct Buffer
{
    std::vector<char> data;
    WaveHeader header;
};

void Fill(Buffer& b, std::vector<char> bytes)
{
    b.data = std::move(bytes);
    // A fresh header drops the flags of an earlier use, so a refilled buffer has to be prepared
    // again before it is written.
    b.header = WaveHeader{};
    b.header.lpData = b.data.data();
    b.header.dwBufferLength = static_cast<uint32_t>(b.data.size());
}

// Left rises by one per frame and right is its negative: Ramp(2, 1000) holds 1000, -1000, 1001,
// -1001. A shifted frame or swapped channels therefore change the bytes.
std::vector<char> Ramp(size_t frames, int16_t start)
{
    std::vector<int16_t> s;
    for (size_t i = 0; i < frames; ++i) {
        s.push_back(static_cast<int16_t>(start + i));
        s.push_back(static_cast<int16_t>(-(start + static_cast<int16_t>(i))));
    }
    return S16Bytes(s);
}

} // namespace

class AlsaLists : public AlsaFixture
{
};

// Whatever cards the machine has, the lists and the look-ups agree with the
// device count, and every name fits in 31 bytes.
TEST_F(AlsaLists, ListsMatchTheDeviceCount)
{
    const uint32_t outs = WaveOutGetNumDevs();
    std::vector<WaveDeviceInfo> list;
    ASSERT_TRUE(EnumWaveOutDevices(list));
    EXPECT_EQ(list.size(), outs);
    for (const WaveDeviceInfo& info : list) {
        EXPECT_GT(std::strlen(info.szName), 0u);
        EXPECT_LE(std::strlen(info.szName), 31u);
        // Looking a name up must lead back to the index it was listed under.
        EXPECT_EQ(FindWaveOutDevice(info.szName), static_cast<int>(info.index));
    }
    char name[32];
    // Indices run from 0, so the count itself is the first one past the end.
    EXPECT_FALSE(GetWaveOutDeviceName(static_cast<int>(outs), name));
    EXPECT_FALSE(GetWaveInDeviceName(static_cast<int>(WaveInGetNumDevs()), name));
    EXPECT_EQ(FindWaveOutDevice(""), -1);
    HWAVEOUT out = nullptr;
    EXPECT_EQ(WaveOutOpen(&out, static_cast<int>(outs), MakeOpenFormat(kRate, 2, 16), nullptr, nullptr),
              WAVE_ERR_BADDEVICEID);
}

TEST(WaveDeviceNames, CutTo31BytesAtACharacterBoundary)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };
    // The array has 32 bytes, 31 for text and one for the terminator. The second text fills it
    // exactly and the third loses its last three digits. The fourth has 30 digits plus two bytes,
    // 32 in all, so cutting at 31 would leave half a character.
    const Case cases[] = {
        {"HDA Intel PCH, ALC892 Analog", "HDA Intel PCH, ALC892 Analog"},
        {"0123456789012345678901234567890", "0123456789012345678901234567890"},
        {"0123456789012345678901234567890123", "0123456789012345678901234567890"},
        // "é" takes two bytes; the one that would straddle byte 31 is dropped whole.
        {"012345678901234567890123456789é", "012345678901234567890123456789"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char name[32];
        // Filling with a non-zero byte means a missing terminator can't be hidden by memory that
        // happened to be zero. This matters most for the empty name.
        std::memset(name, 'z', sizeof(name));
        wavedev::CopyDeviceName(name, c.text);
        EXPECT_STREQ(name, c.expected);
    }
}

class AlsaFileThreads : public AlsaFixture
{
protected:
    // ALSA's "default" becomes a file PCM over null that writes a WAVE file.
    std::string UseFilePcm()
    {
        const std::string wav = m_dir + "/played.wav";
        const std::string conf = m_dir + "/asound.conf";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before ALSA can be told to read it.
        std::ofstream(conf) << "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"" << wav
                            << "\"\n  format \"wav\"\n}\n";
        setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
        return wav;
    }
};

// A buffer sequence queued on ALSA's default device arrives whole and in
// order, each buffer reported done once.
TEST_F(AlsaFileThreads, DefaultDeviceGetsEveryBufferInOrder)
{
    const std::string wav = UseFilePcm();
    HWAVEOUT out = nullptr;
    ASSERT_EQ(WaveOutOpen(&out, kWaveDefaultDevice, MakeOpenFormat(kRate, 2, 16, true),
                          WaveNotifications::OutProc, &m_notes),
              WAVE_OK)
        << WaveErrorText(WAVE_ERR_ERROR);
    // Pausing first lets all five buffers join the queue before any of them plays.
    ASSERT_EQ(WaveOutPause(out), WAVE_OK);
    Buffer bufs[5];
    std::vector<char> expected;
    for (int i = 0; i < 5; ++i) {
        // Both length and starting value change with i: 2205 frames from 0, 2208 from 1000, up to
        // 2217 from 4000. A lost, repeated or swapped buffer would show in the 11055 frames of the
        // file.
        Fill(bufs[i], Ramp(2205 + 3 * i, static_cast<int16_t>(1000 * i)));
        expected.insert(expected.end(), bufs[i].data.begin(), bufs[i].data.end());
        ASSERT_EQ(WaveOutPrepareHeader(out, &bufs[i].header), WAVE_OK);
        ASSERT_EQ(WaveOutWrite(out, &bufs[i].header), WAVE_OK);
    }
    ASSERT_EQ(WaveOutRestart(out), WAVE_OK);
    ASSERT_TRUE(m_notes.WaitFor(WOM_DONE, 5));
    const std::vector<WaveHeader*> done = m_notes.Headers(WOM_DONE);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(done[i], &bufs[i].header);
        // Masking both bits and comparing with one checks two things at once: done is set and
        // in-queue is cleared.
        EXPECT_EQ(bufs[i].header.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
    }
    uint32_t position = 0;
    EXPECT_EQ(WaveOutGetPositionSamples(out, &position), WAVE_OK);
    EXPECT_LE(position, expected.size() / kBlock);
    // The device is closed before the file is read, so that ALSA has finished writing it.
    ASSERT_EQ(WaveOutClose(out), WAVE_OK);
    EXPECT_EQ(m_notes.Entries().back().message, WOM_CLOSE);

    WavData got;
    std::string error;
    ASSERT_TRUE(ReadWavFile(wav, got, &error)) << error;
    EXPECT_EQ(got.format.nSamplesPerSec, kRate);
    EXPECT_EQ(got.format.nChannels, 2);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both vectors, over 44000 bytes
    // each. The two sizes are reported instead.
    EXPECT_TRUE(got.bytes == expected) << got.bytes.size() << " bytes for " << expected.size();
}

// Reset hands back what ALSA has not taken yet, at once; 8 and 24-bit
// formats open as well.
TEST_F(AlsaFileThreads, ResetAndOtherSampleSizes)
{
    UseFilePcm();
    for (uint16_t bits : {8, 24}) {
        HWAVEOUT out = nullptr;
        ASSERT_EQ(WaveOutOpen(&out, -1, MakeOpenFormat(22050, 1, bits), nullptr, nullptr), WAVE_OK) << bits;
        EXPECT_EQ(WaveOutClose(out), WAVE_OK);
    }
    HWAVEOUT out = nullptr;
    ASSERT_EQ(WaveOutOpen(&out, -1, MakeOpenFormat(kRate, 2, 16), WaveNotifications::OutProc, &m_notes),
              WAVE_OK);
    ASSERT_EQ(WaveOutPause(out), WAVE_OK);
    Buffer bufs[3];
    for (Buffer& b : bufs) {
        Fill(b, Ramp(4410, 0));
        ASSERT_EQ(WaveOutPrepareHeader(out, &b.header), WAVE_OK);
        ASSERT_EQ(WaveOutWrite(out, &b.header), WAVE_OK);
    }
    ASSERT_EQ(WaveOutReset(out), WAVE_OK);
    // Nothing waits here, so the three notifications must have been delivered before WaveOutReset
    // returned.
    EXPECT_EQ(m_notes.Count(WOM_DONE), 3u);
    for (Buffer& b : bufs) {
        EXPECT_EQ(b.header.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
    }
    EXPECT_EQ(WaveOutClose(out), WAVE_OK);
}

TEST_F(AlsaFileThreads, MissingDefaultDeviceFailsWithItsText)
{
    const std::string conf = m_dir + "/empty.conf";
    // This configuration defines a PCM but none called default, so opening the default device has
    // to fail whatever sound hardware the machine has.
    std::ofstream(conf) << "pcm.other { type null }\n";
    setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
    HWAVEOUT out = nullptr;
    const int result = WaveOutOpen(&out, -1, MakeOpenFormat(kRate, 2, 16), nullptr, nullptr);
    EXPECT_NE(result, WAVE_OK);
    EXPECT_EQ(out, nullptr);
    EXPECT_NE(WaveErrorText(result).find('('), std::string::npos) << WaveErrorText(result);
}

// The real default device through a private PulseAudio server with a null
// sink: playback paces in real time, and the capture side, which reads the
// sink's monitor, hears what was played.
class AlsaPulseThreads : public AlsaFixture
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because it creates m_dir, which becomes the server's runtime
        // directory.
        AlsaFixture::SetUp();
        if (std::system("command -v pulseaudio >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "pulseaudio is not installed";
        }
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        // The value is copied before setenv below, which may invalidate the pointer that getenv
        // returned.
        m_oldRuntime = old ? old : "";
        m_bHadRuntime = old != nullptr;
        setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
        // With -n the server loads no default script, so the null sink is its only sink and
        // becomes the default. The negative idle time keeps it running while no client is
        // connected.
        const int rc = std::system("pulseaudio -n --daemonize=yes --exit-idle-time=-1 "
                                   "-L 'module-null-sink sink_name=nullsink rate=44100 channels=2' "
                                   "-L module-native-protocol-unix >/dev/null 2>&1");
        ASSERT_EQ(rc, 0) << "pulseaudio did not start";
        m_bStarted = true;
    }

    void TearDown() override
    {
        // The server is stopped while XDG_RUNTIME_DIR still names its directory, since the kill
        // command finds the running server through it. Restoring the variable and removing the
        // directory come after that.
        if (m_bStarted) {
            StopServer();
        }
        if (m_bHadRuntime) {
            setenv("XDG_RUNTIME_DIR", m_oldRuntime.c_str(), 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
        AlsaFixture::TearDown();
    }

    void StopServer()
    {
        (void)!std::system("pulseaudio --kill >/dev/null 2>&1");
        m_bStarted = false;
        // The server removes its runtime files as it ends.
        for (int i = 0; i < 50 && std::filesystem::exists(m_dir + "/pulse/pid"); ++i) {
            std::this_thread::sleep_for(20ms);
        }
    }

    bool m_bStarted = false;
    bool m_bHadRuntime = false;
    std::string m_oldRuntime;
};

TEST_F(AlsaPulseThreads, DefaultPlaysInRealTimeAndCaptureHearsIt)
{
    const WaveOpenFormat format = MakeOpenFormat(kRate, 2, 16);
    HWAVEIN in = nullptr;
    WaveNotifications inNotes;
    ASSERT_EQ(WaveInOpen(&in, -1, format, WaveNotifications::InProc, &inNotes), WAVE_OK)
        << WaveErrorText(WAVE_ERR_ERROR);
    constexpr int kInBuffers = 60; // 6 s of 100 ms, more than the whole test
    Buffer inBufs[kInBuffers];
    for (Buffer& b : inBufs) {
        Fill(b, std::vector<char>(kRate / 10 * kBlock));
        ASSERT_EQ(WaveInPrepareHeader(in, &b.header), WAVE_OK);
        ASSERT_EQ(WaveInAddBuffer(in, &b.header), WAVE_OK);
    }
    // Capture runs before playback is opened, so the start of the tone can't be missed.
    ASSERT_EQ(WaveInStart(in), WAVE_OK);

    HWAVEOUT out = nullptr;
    ASSERT_EQ(WaveOutOpen(&out, -1, format, WaveNotifications::OutProc, &m_notes), WAVE_OK);
    ASSERT_EQ(WaveOutPause(out), WAVE_OK);
    const std::vector<char> tone = SineS16(kRate, 2, 1000.0, 0.5, 1000); // -9 dB RMS
    constexpr uint32_t kChunk = kRate / 10 * kBlock;
    Buffer ring[3];
    size_t offset = 0;
    // Queues the next 100 ms of the tone. The slice needs a whole chunk left after offset, which
    // is why the loop below tests offset before calling.
    auto writeNext = [&](Buffer& b) {
        Fill(b, std::vector<char>(tone.begin() + static_cast<long>(offset),
                                  tone.begin() + static_cast<long>(offset + kChunk)));
        offset += kChunk;
        ASSERT_EQ(WaveOutPrepareHeader(out, &b.header), WAVE_OK);
        ASSERT_EQ(WaveOutWrite(out, &b.header), WAVE_OK);
    };
    for (Buffer& b : ring) {
        writeNext(b);
    }
    ASSERT_EQ(WaveOutRestart(out), WAVE_OK);
    // The server takes a while (over a second here) to start a new stream;
    // the pace is measured once it flows.
    Clock::time_point flowing;
    for (size_t done = 1; done <= 10; ++done) {
        ASSERT_TRUE(m_notes.WaitFor(WOM_DONE, done));
        if (done == 4) {
            flowing = Clock::now();
        }
        // Buffers come back in the order written, so the fourth done belongs to slot (4 - 1) % 3 =
        // 0 again.
        Buffer& b = ring[(done - 1) % 3];
        ASSERT_EQ(WaveOutUnprepareHeader(out, &b.header), WAVE_OK);
        if (offset < tone.size()) {
            writeNext(b);
        }
    }
    // Six buffers of 100 ms after the fourth.
    const double elapsedMs = std::chrono::duration<double, std::milli>(Clock::now() - flowing).count();
    // Six buffers last 600 ms nominally. The lower bound catches a device that swallows data
    // without pacing, the upper one a device that stalls.
    EXPECT_GE(elapsedMs, 450.0);
    EXPECT_LT(elapsedMs, 1500.0);
    std::this_thread::sleep_for(400ms);
    uint32_t position = 0;
    ASSERT_EQ(WaveOutGetPositionSamples(out, &position), WAVE_OK);
    EXPECT_GT(position, kRate * 8 / 10);
    EXPECT_LE(position, kRate);
    ASSERT_EQ(WaveOutClose(out), WAVE_OK);

    ASSERT_EQ(WaveInStop(in), WAVE_OK);
    std::vector<char> captured;
    // Only the recorded part of each returned buffer is copied, because the one that was filling
    // at the stop may be short. This happens before the reset, which hands back the buffers still
    // queued.
    for (WaveHeader* h : inNotes.Headers(WIM_DATA)) {
        captured.insert(captured.end(), h->lpData, h->lpData + h->dwBytesRecorded);
    }
    ASSERT_EQ(WaveInReset(in), WAVE_OK);
    ASSERT_EQ(WaveInClose(in), WAVE_OK);
    WavData wav;
    wav.format = MakePcmFormat(kRate, 2, 16);
    wav.bytes = captured;
    ASSERT_GT(wav.DurationMs(), 1000.0);
    // The silence ahead of the tone depends on how long the server took to start the stream, so
    // the measurement is placed relative to the first audible frame.
    const int64_t first = FirstNonSilentFrame(wav, -40.0);
    ASSERT_GE(first, 0) << "the capture heard nothing";
    const double toneMs = FrameToMs(wav, first);
    // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2) = 0.354, which is -9.03 dB. Starting 200
    // ms into the tone keeps its onset out of the window.
    EXPECT_NEAR(RmsDb(wav, toneMs + 200, 500), -9.03, 0.5);
}

// A server that goes away under an open device: the device reports
// WAVE_ERR_NODRIVER instead of hanging or crashing.
TEST_F(AlsaPulseThreads, ServerGoneGivesNoDriver)
{
    HWAVEOUT out = nullptr;
    ASSERT_EQ(WaveOutOpen(&out, -1, MakeOpenFormat(kRate, 2, 16), WaveNotifications::OutProc, &m_notes),
              WAVE_OK);
    Buffer first;
    Fill(first, std::vector<char>(kRate / 10 * kBlock));
    ASSERT_EQ(WaveOutPrepareHeader(out, &first.header), WAVE_OK);
    ASSERT_EQ(WaveOutWrite(out, &first.header), WAVE_OK);
    // One buffer played to its end shows that the stream worked before the server is taken away.
    ASSERT_TRUE(m_notes.WaitFor(WOM_DONE, 1));
    StopServer();
    int result = WAVE_OK;
    Buffer b;
    Fill(b, std::vector<char>(kRate / 10 * kBlock));
    const auto deadline = Clock::now() + 5s;
    // Writes may still succeed until the device notices the loss, so the test keeps writing for up
    // to 5 s until one is refused.
    while (result == WAVE_OK && Clock::now() < deadline) {
        ASSERT_EQ(WaveOutUnprepareHeader(out, &b.header), WAVE_OK) << "buffer still queued";
        ASSERT_EQ(WaveOutPrepareHeader(out, &b.header), WAVE_OK);
        result = WaveOutWrite(out, &b.header);
        if (result == WAVE_OK) {
            // The result is ignored on purpose: after a time-out, the unprepare at the top of the
            // loop shows whether the buffer came back.
            m_notes.WaitFor(WOM_DONE, m_notes.Count(WOM_DONE) + 1, 1s);
        }
    }
    EXPECT_EQ(result, WAVE_ERR_NODRIVER);
    // Reset and close must still succeed on the dead device, so that its owner can let go of it.
    EXPECT_EQ(WaveOutReset(out), WAVE_OK);
    EXPECT_EQ(WaveOutClose(out), WAVE_OK);
}
