#include "streaming/StreamSettings.h"

#include "audio/CByteStream.h"
#include "platform/Profile.h"
#include "streaming/CIcecast.h"

#include <curl/curl.h>

#include <mutex>

char g_szSmallRingStreamUrl[kStreamUrlChars] = {};
char g_szConnectivityCheckUrl[kStreamUrlChars] = "http://example.com/";

namespace {

// Every http MPEG source reads its stream from a CIcecast.
class CIcecastFactory : public CByteStreamFactory
{
public:
    std::unique_ptr<CByteStream> OpenStream(const char* url) override
    {
        auto stream = std::make_unique<CIcecast>(url);
        // A transfer that cannot start reads as ended.
        (void)stream->Start();
        return stream;
    }
};

CIcecastFactory s_IcecastFactory;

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
    InstallByteStreamFactory(&s_IcecastFactory);
}
