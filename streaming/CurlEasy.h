#pragma once
#include <memory>

typedef void CURL;

// Owns a libcurl easy handle: curl_easy_cleanup at the end.
struct CurlEasyDeleter
{
    void operator()(CURL* h) const;
};
using CurlEasyHandle = std::unique_ptr<CURL, CurlEasyDeleter>;

// Lets the handle speak http and https only, for its address and for every
// redirect (a station's answer may point anywhere). False when libcurl
// refuses the options.
bool LimitToHttp(CURL* h);
