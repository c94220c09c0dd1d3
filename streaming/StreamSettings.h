#pragma once
#include <cstddef>

// The streaming settings of the main settings file, section [Streaming]
// (read at start-up, never written):
// - SmallRingStreamUrl: the one stream address whose reader gets the small
//   ring (exact, case-sensitive match); empty by default, so every stream
//   gets the large one.
// - ConnectivityCheckUrl: the address a connectivity check connects to when
//   its caller names none.
inline constexpr size_t kStreamUrlChars = 260;
inline constexpr const char* kDefaultConnectivityCheckUrl = "http://example.com/";
extern char g_szSmallRingStreamUrl[kStreamUrlChars];
extern char g_szConnectivityCheckUrl[kStreamUrlChars];

// Reads the settings above from iniPath (null or missing keys keep the
// defaults) and installs the HTTP stream reader behind the MPEG source's
// "http" names. Called once by the program entry before any mixer plays.
void InstallStreaming(const char* iniPath);
