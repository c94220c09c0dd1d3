#pragma once
#include "audio/CMixout.h"
#include "core/AppFolder.h"
#include "core/CAppcfg.h"
#include "core/CHistorique.h"
#include "platform/VirtualCard.h"

#include "support/TempAppFolder.h"
#include "support/VirtualCardSetup.h"
#include "support/Wait.h"
#include "support/WavFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// A temporary application folder with its settings file, the history log in
// it, and the main mixer started on the virtual card, which records what it
// plays into the folder's "rec" sub-folder. The mixer is stopped at the end,
// so the last recording is complete.
class ProgrammeFixture : public ::testing::Test
{
protected:
    static constexpr uint32_t kRate = 44100;

    void SetUp() override
    {
        m_saved = g_Appcfg;
        CopyText(m_szSavedAppDir, sizeof m_szSavedAppDir, g_szAppDir);
        CopyText(g_szAppDir, sizeof g_szAppDir, m_dir.Path().c_str());
        std::filesystem::create_directories(m_dir.File("rec"));
        UseVirtualCard(m_dir.File("rec"));

        ASSERT_TRUE(m_dir.Write("Quorvel.ini", "[General]\r\n"));
        std::snprintf(g_Appcfg.IniPath, sizeof g_Appcfg.IniPath, "%sQuorvel.ini", m_dir.Path().c_str());
        g_Appcfg.Music = 0.0f;
        g_Appcfg.NbBuffers = 10;
        g_Appcfg.TailleBuffers = 50;
        g_Appcfg.DeviceOut[0] = '\0';
        g_Historique.SetFolder(m_dir.Path().c_str());
        g_Historique.Enable(true);

        ASSERT_TRUE(g_MainMixer.Start(-1, 10, 50, 0));
        if (!g_MainMixer.FindGroup("MUSIQUE")) {
            ASSERT_TRUE(g_MainMixer.AddGroup("MESSAGE", 0.0f, 0.0f));
            ASSERT_TRUE(g_MainMixer.AddGroup("MUSIQUE", 0.0f, -12.0f));
        }
    }

    void TearDown() override
    {
        g_MainMixer.StopAll();
        g_MainMixer.Stop();
        g_Historique.Enable(false);
        g_Appcfg = m_saved;
        CopyText(g_szAppDir, sizeof g_szAppDir, m_szSavedAppDir);
        VirtualCard::LoadFromEnvironment();
    }

    // A stereo 16-bit sine WAVE file in the folder (amplitude 0.5: -9 dBFS RMS).
    std::string Tone(const std::string& name, double frequencyHz, uint32_t ms, double amplitude = 0.5)
    {
        const std::string path = m_dir.File(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        EXPECT_TRUE(
            WriteWavFile(path, MakePcmFormat(kRate, 2, 16), SineS16(kRate, 2, frequencyHz, amplitude, ms)));
        return path;
    }

    // The texts of the history lines, without their date and time.
    std::vector<std::string> History()
    {
        std::vector<std::string> lines;
        std::istringstream in(m_dir.Read("Historique.txt"));
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            const size_t dash = line.find(" - ");
            if (dash != std::string::npos) {
                lines.push_back(line.substr(dash + 3));
            }
        }
        return lines;
    }

    // The history lines that end with suffix.
    std::vector<std::string> HistoryEndingWith(const std::string& suffix)
    {
        std::vector<std::string> out;
        for (const std::string& l : History()) {
            if (l.size() >= suffix.size() &&
                l.compare(l.size() - suffix.size(), suffix.size(), suffix) == 0) {
                out.push_back(l.substr(0, l.size() - suffix.size()));
            }
        }
        return out;
    }

    // Stops the main mixer (closing its output) and reads the last recording.
    bool StopAndReadRecording(WavData& wav)
    {
        g_MainMixer.StopAll();
        g_MainMixer.Stop();
        const std::vector<std::string> paths = VirtualCard::Recordings();
        return !paths.empty() && ReadWavFile(paths.back(), wav);
    }

    TempAppFolder m_dir;
    CAppcfg m_saved;
    char m_szSavedAppDir[kMaxPath] = {};
};
