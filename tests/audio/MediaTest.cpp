/*
 * Checks how a media name selects one of three kinds, wave file, MPEG or RAM, and that the factory
 * builds the matching class for each.
 */
#include "audio/CMedia.h"

#include "audio/CMpegFile.h"
#include "audio/CWaveFile.h"
#include "audio/CWaveRAM.h"

#include <gtest/gtest.h>

TEST(Media, KindFromName)
{
    struct Case
    {
        const char* name;
        MediaKind kind;
    };
    // A leading '@' wins over an extension. Otherwise the last extension decides, in upper or
    // lower case, and a dot in a folder name does not count. What does not end in .wav, even an
    // empty name, is MPEG.
    const Case cases[] = {
        {"Musiques/song.wav", kMediaWave},
        {"Musiques/SONG.WAV", kMediaWave},
        {"a.Wav", kMediaWave},
        {"song.wav.mp3", kMediaMpeg},
        {"Musiques/noextension", kMediaMpeg},
        {"dir.wav/noextension", kMediaMpeg},
        {"song.mp3", kMediaMpeg},
        {"http://radio.example/stream.wav", kMediaWave},
        {"http://radio.example/live", kMediaMpeg},
        {"@", kMediaRam},
        {"@whatever.wav", kMediaRam},
        {"", kMediaMpeg},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetMediaKind(c.name), c.kind) << c.name;
    }
}

TEST(Media, CreateMediaByKind)
{
    auto wave = CreateMedia(kMediaWave);
    auto mpeg = CreateMedia(kMediaMpeg);
    auto ram = CreateMedia(kMediaRam);
    ASSERT_TRUE(wave && mpeg && ram);
    EXPECT_NE(dynamic_cast<CWaveFile*>(wave.get()), nullptr);
    EXPECT_NE(dynamic_cast<CMpegFile*>(mpeg.get()), nullptr);
    EXPECT_NE(dynamic_cast<CWaveRAM*>(ram.get()), nullptr);
    EXPECT_EQ(wave->GetKind(), kMediaWave);
    EXPECT_EQ(mpeg->GetKind(), kMediaMpeg);
    EXPECT_EQ(ram->GetKind(), kMediaRam);
    EXPECT_FALSE(wave->IsOpen());
    // Values that match none of the three kinds give a null pointer, so a caller has to test the
    // result.
    EXPECT_EQ(CreateMedia(0), nullptr);
    EXPECT_EQ(CreateMedia(4), nullptr);
}
