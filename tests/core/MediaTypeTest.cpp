/*
 * Checks how a path is sorted into a media type by its extension, and whether that type needs
 * video. One parameterized test runs over two tables, one with the known extensions and one with
 * unusual paths, and asks GetFileMediaType and FileNeedsVideo about the same path so that their
 * answers must agree.
 */
#include "core/MediaType.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct MediaCase
{
    const char* path;
    MediaType type;
    // True for pictures as well as for videos.
    bool needsVideo;
};

class MediaTypeTable : public ::testing::TestWithParam<MediaCase>
{
};

TEST_P(MediaTypeTable, AnswersByExtension)
{
    const MediaCase& c = GetParam();
    // 0xAA is neither 0 nor 1, so it shows whether the function wrote the flag.
    uint8_t needsVideo = 0xAA;
    EXPECT_EQ(GetFileMediaType(c.path, &needsVideo), c.type);
    EXPECT_EQ(GetFileMediaType(c.path), c.type);
    if (c.type == kMediaNone) {
        EXPECT_EQ(needsVideo, 0xAA); // untouched without a match
    } else {
        EXPECT_EQ(needsVideo, c.needsVideo ? 1 : 0);
    }
    // The result and the flag differ for pictures: a.jpg returns true but sets isVideo to 0. Here
    // the flag is written even without a match.
    uint8_t isVideo = 0xAA;
    EXPECT_EQ(FileNeedsVideo(c.path, &isVideo), c.needsVideo);
    EXPECT_EQ(isVideo, c.type == kMediaVideo ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    AllRows, MediaTypeTable,
    ::testing::Values(MediaCase{"a.mp3", 1, false}, MediaCase{"a.mp2", 1, false},
                      MediaCase{"a.wav", 1, false}, MediaCase{"a.wmv", 2, true}, MediaCase{"a.mpg", 2, true},
                      MediaCase{"a.avi", 2, true}, MediaCase{"a.mp4", 2, true}, MediaCase{"a.mts", 2, true},
                      MediaCase{"a.m2t", 2, true}, MediaCase{"a.m2ts", 2, true}, MediaCase{"a.ts", 2, true},
                      MediaCase{"a.mkv", 2, true}, MediaCase{"a.mov", 2, true}, MediaCase{"a.vob", 2, true},
                      MediaCase{"a.3gp", 2, true}, MediaCase{"a.jpg", 3, true}, MediaCase{"a.jpeg", 3, true},
                      MediaCase{"a.bmp", 3, true}, MediaCase{"a.png", 3, true}));

// Case is ignored and the last dot of the file name decides. A dot in a folder name does not
// count, ".mp3" needs no name before it, and a trailing space prevents the match.
INSTANTIATE_TEST_SUITE_P(
    Paths, MediaTypeTable,
    ::testing::Values(MediaCase{"/musique/Song.MP3", 1, false}, MediaCase{"clip.M2TS", 2, true},
                      MediaCase{"Photos/photo.JPEG", 3, true}, MediaCase{".mp3", 1, false},
                      MediaCase{"notes.txt", 0, false}, MediaCase{"/a/sans_point", 0, false},
                      MediaCase{"/dossier.mp3/fichier", 0, false}, MediaCase{"C:\\Spots\\Pub.Wav", 1, false},
                      MediaCase{"archive.tar.mp4", 2, true}, MediaCase{"fin.", 0, false},
                      MediaCase{"a.mp3 ", 0, false}, MediaCase{"", 0, false}));

TEST(MediaType, NullPathIsNotMedia)
{
    EXPECT_EQ(GetFileMediaType(nullptr), kMediaNone);
    EXPECT_FALSE(FileNeedsVideo(nullptr));
}

} // namespace
