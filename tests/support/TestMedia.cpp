/*
 * Puts a fixture's name behind the media folder fixed at compile time.
 */
#include "TestMedia.h"

std::string TestMediaPath(const char* name)
{
    return std::string(QUORVEL_TEST_MEDIA_DIR) + "/" + name;
}
