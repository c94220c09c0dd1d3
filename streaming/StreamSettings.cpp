#include "streaming/StreamSettings.h"

#include "audio/StreamReaderHooks.h"
#include "platform/Profile.h"
#include "streaming/CIcecast.h"

#include <curl/curl.h>

#include <mutex>

char g_szSmallRingStreamUrl[kStreamUrlChars] = {};
char g_szConnectivityCheckUrl[kStreamUrlChars] = "http://example.com/";

namespace {

CIcecast* CreateStream(const char* url)
{
    auto* stream = new CIcecast(url);
    // A transfer that cannot start shows up as reads that deliver nothing.
    (void)stream->Start();
    return stream;
}

uint32_t ReadStream(CIcecast* stream, void* buffer, uint32_t n)
{
    return stream->Read(buffer, n);
}

bool IsStreamLost(CIcecast* stream)
{
    return stream->IsLost();
}

void DestroyStream(CIcecast* stream)
{
    stream->Stop();
    delete stream;
}

constexpr StreamReaderHooks kHooks{CreateStream, ReadStream, IsStreamLost, DestroyStream};

} // namespace

void InstallStreaming(const char* iniPath)
{
    // libcurl's global set-up is not thread-safe: done here, before any
    // stream or check thread exists.
    static std::once_flag s_curlInit;
    std::call_once(s_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (iniPath) {
        ProfileReadString("Streaming", "SmallRingStreamUrl", "", g_szSmallRingStreamUrl,
                          sizeof g_szSmallRingStreamUrl, iniPath);
        ProfileReadString("Streaming", "ConnectivityCheckUrl", kDefaultConnectivityCheckUrl,
                          g_szConnectivityCheckUrl, sizeof g_szConnectivityCheckUrl, iniPath);
    }
    SetStreamReaderHooks(&kHooks);
}
