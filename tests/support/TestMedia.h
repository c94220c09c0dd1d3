#pragma once
#include <string>

// Path of a fixture made by tools/make-test-media into the build folder
// ("tone-44k-stereo.wav", "tagged.mp3", ...; the script lists them all).
std::string TestMediaPath(const char* name);
