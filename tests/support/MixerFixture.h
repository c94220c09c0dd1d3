#pragma once
#include "audio/CMixout.h"
#include "core/Trace.h"
#include "platform/PostMessage.h"
#include "platform/VirtualCard.h"

#include "support/Pump.h"
#include "support/TempAppFolder.h"
#include "support/VirtualCardSetup.h"
#include "support/WavFile.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// What the mixer tests share: the virtual card recording into a temporary
// folder, the trace log in that folder, constant-level WAVE files (each
// recorded sample then reads the gain applied to it) and a receiver of
// posted notifications.

namespace mixertest {

// A receiver of posted notifications on the test's thread.
class MessageRecorder : public QObject
{
public:
    MessageRecorder() : m_hWnd(RegisterMessageReceiver(this)) {}
    ~MessageRecorder() override { UnregisterMessageReceiver(m_hWnd); }
    HWND Handle() const { return m_hWnd; }
    std::vector<WindowMessage> messages;

protected:
    bool event(QEvent* e) override
    {
        WindowMessage m{};
        if (GetWindowMessage(e, &m)) {
            messages.push_back(m);
            return true;
        }
        return QObject::event(e);
    }

private:
    HWND m_hWnd;
};

class MixerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UseVirtualCard(m_dir.Path());
        TraceInit(m_dir.Path().c_str(), "Quorvel.log", true);
        TraceOpen();
    }

    void TearDown() override
    {
        m_mixer.StopAll();
        m_mixer.Stop();
        TraceClose();
        TraceInit("", "", false);
        VirtualCard::LoadFromEnvironment();
    }

    // A WAVE file of ms milliseconds whose every sample is value.
    std::string Constant(const std::string& name, uint32_t rate, uint16_t channels, uint16_t bits, int value,
                         uint32_t ms)
    {
        const PCMWAVEFORMAT f = MakePcmFormat(rate, channels, bits);
        const size_t frames = static_cast<size_t>(rate) * ms / 1000;
        std::vector<char> bytes;
        bytes.reserve(frames * f.nBlockAlign);
        for (size_t i = 0; i < frames * channels; ++i) {
            if (bits == 8) {
                bytes.push_back(static_cast<char>(value));
            } else {
                bytes.push_back(static_cast<char>(value & 0xFF));
                bytes.push_back(static_cast<char>((value >> 8) & 0xFF));
            }
        }
        const std::string path = m_dir.File(name);
        EXPECT_TRUE(WriteWavFile(path, f, bytes));
        return path;
    }

    // 16-bit stereo at 44100 Hz, every sample 16384 (0.5 of full scale).
    std::string Half(const std::string& name, uint32_t ms) { return Constant(name, 44100, 2, 16, 16384, ms); }

    std::string TraceText() { return m_dir.Read("Quorvel.log"); }

    // The recording of the n-th opening of an output (from 0), read after
    // the output has closed.
    WavData Recording(size_t n = 0)
    {
        WavData w;
        const std::vector<std::string> paths = VirtualCard::Recordings();
        EXPECT_GT(paths.size(), n);
        if (paths.size() > n) {
            std::string error;
            EXPECT_TRUE(ReadWavFile(paths[n], w, &error)) << error;
        }
        return w;
    }

    // Mean of channel 0 over one millisecond from ms.
    static double ValueAt(const WavData& w, double ms)
    {
        const uint32_t rate = w.format.nSamplesPerSec;
        const uint32_t first = static_cast<uint32_t>(ms * rate / 1000.0);
        const uint32_t count = rate / 1000;
        double sum = 0;
        uint32_t n = 0;
        for (uint32_t i = first; i < first + count && i < w.Frames(); ++i, ++n) {
            sum += w.Sample(i, 0);
        }
        return n ? sum / n : -9.0;
    }

    // The largest change between two frames in a row, over [fromMs, toMs).
    static double LargestStep(const WavData& w, double fromMs, double toMs, unsigned channel = 0)
    {
        const uint32_t rate = w.format.nSamplesPerSec;
        double largest = 0;
        const uint32_t last = std::min<uint32_t>(w.Frames(), static_cast<uint32_t>(toMs * rate / 1000));
        for (uint32_t i = static_cast<uint32_t>(fromMs * rate / 1000) + 1; i < last; ++i) {
            largest = std::max(largest, std::abs(w.Sample(i, channel) - w.Sample(i - 1, channel)));
        }
        return largest;
    }

    TempAppFolder m_dir;
    CMixout m_mixer;
};

} // namespace mixertest
