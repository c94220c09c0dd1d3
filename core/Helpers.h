#pragma once
#include <cstdint>
#include <string>

// Random integer from 0 to n, from the calling thread's generator; 0 without a
// draw when n is 0.
int RandomUpTo(int n);
// Seeds the calling thread's generator with the tick count in milliseconds.
void SeedRandom();

// No text that a user writes for the band, a caption or a text screen comes
// near this; a larger file is refused rather than laid out.
constexpr uint64_t kMaxUserTextBytes = 1024 * 1024;

// The whole text file in text mode (CR LF read as LF), valid UTF-8 kept and
// anything else read as CP1252. False when it is not a regular file, cannot
// be read or is larger than kMaxUserTextBytes (traced once per path).
[[nodiscard]] bool ReadUserText(const char* path, std::string* text);
// ReadUserText as a new zero-terminated text to free(), or null.
char* ReadTextFile(const char* path);
// False, traced once per path, when the file is larger than kMaxUserTextBytes.
[[nodiscard]] bool UserTextSizeOk(const char* path, uint64_t sizeBytes);
// Replaces the file by the text in text mode (LF written as CR LF). The new
// file is written beside it and renamed over it, so a failure leaves the old
// file whole. False for a null text or a failed write.
[[nodiscard]] bool WriteTextFile(const char* path, const char* text);
