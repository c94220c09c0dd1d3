#pragma once
#include "core/Trace.h"
#include "platform/VirtualCard.h"
#include "streaming/CWaveRecorder.h"

#include "support/TempAppFolder.h"
#include "support/TestMedia.h"
#include "support/Wait.h"
#include "support/WavFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// What the capture tests share: the virtual card (enabled through the
// environment) whose inputs play a chosen WAVE file, the trace log in a
// temporary folder, and the boxes the recorder asks for.
namespace capturetest {

inline std::vector<std::string> g_Boxes; // "caption|text"

struct BoxRecorder : CRecorderMessageBox
{
    void Show(const char* text, const char* caption) override
    {
        g_Boxes.push_back(std::string(caption) + "|" + text);
    }
};
inline BoxRecorder g_BoxRecorder;

class CaptureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::setenv("QUORVEL_VIRTUAL_CARD", "1", 1);
        UseInput(TestMediaPath("tone-44k-stereo.wav"));
        TraceInit(m_dir.Path().c_str(), "Quorvel.log", true);
        TraceOpen();
        g_Boxes.clear();
        InstallRecorderMessageBox(&g_BoxRecorder);
    }

    void TearDown() override
    {
        InstallRecorderMessageBox(nullptr);
        TraceClose();
        TraceInit("", "", false);
        for (const char* name : {"QUORVEL_VIRTUAL_CARD", "QUORVEL_VCARD_INPUT", "QUORVEL_VCARD_NO_EXTENSIBLE",
                                 "QUORVEL_VCARD_REFUSE_ALL"}) {
            ::unsetenv(name);
        }
        VirtualCard::LoadFromEnvironment();
    }

    // What the card's inputs play from now on, with further switches.
    void UseInput(const std::string& path, const char* extraSwitch = nullptr)
    {
        ::setenv("QUORVEL_VCARD_INPUT", path.c_str(), 1);
        if (extraSwitch) {
            ::setenv(extraSwitch, "1", 1);
        }
        VirtualCard::LoadFromEnvironment();
    }

    // A 44.1 kHz stereo 16-bit fixture in the test folder.
    std::string Fixture(const std::string& name, const std::vector<char>& bytes)
    {
        const std::string path = m_dir.File(name);
        EXPECT_TRUE(WriteWavFile(path, MakePcmFormat(44100, 2, 16), bytes));
        return path;
    }

    std::string TraceText() { return m_dir.Read("Quorvel.log"); }

    TempAppFolder m_dir;
};

} // namespace capturetest
