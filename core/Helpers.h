#pragma once

// Random integer from 0 to n, from the calling thread's generator; 0 without a
// draw when n is 0.
int RandomUpTo(int n);
// Seeds the calling thread's generator with the tick count in milliseconds.
void SeedRandom();

// The whole text file in text mode (CR LF read as LF), valid UTF-8 kept and
// anything else read as CP1252; a new zero-terminated text to free() or null.
char* ReadTextFile(const char* path);
// Replaces the file by the text in text mode (LF written as CR LF). The new
// file is written beside it and renamed over it, so a failure leaves the old
// file whole. False for a null text or a failed write.
[[nodiscard]] bool WriteTextFile(const char* path, const char* text);
