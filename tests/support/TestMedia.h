#pragma once
#include <string>

// Path of a fixture made by tools/make-test-media into the build folder
// ("tone-44k-stereo.wav", "tagged.mp3", ...; the script lists them all).
std::string TestMediaPath(const char* name);

// Writes a file that begins as an MP4 (the "ftyp" box of green-2s.mp4) and
// goes on with 200 kB of random bytes (a fixed seed): no stream can be found
// in it. False when it cannot be written.
bool WriteBrokenMp4(const std::string& path);
