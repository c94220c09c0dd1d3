/*
 * Builds fixture paths under QUORVEL_TEST_MEDIA_DIR and makes a damaged MP4 out of one fixture's
 * first 32 bytes.
 */
#include "TestMedia.h"

#include <fstream>
#include <random>

std::string TestMediaPath(const char* name)
{
    return std::string(QUORVEL_TEST_MEDIA_DIR) + "/" + name;
}

bool WriteBrokenMp4(const std::string& path)
{
    std::ifstream in(TestMediaPath("green-2s.mp4"), std::ios::binary);
    std::string bytes(32, '\0');
    // The box type follows a 4-byte size, hence offset 4; a missing or shorter fixture also fails
    // here, before path is touched.
    if (!in.read(bytes.data(), std::streamsize(bytes.size())) || bytes.compare(4, 4, "ftyp") != 0) {
        return false;
    }
    std::mt19937 random(7);
    for (int i = 0; i < 200000; ++i) {
        bytes.push_back(static_cast<char>(random() & 0xff));
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    return bool(out.write(bytes.data(), std::streamsize(bytes.size())));
}
