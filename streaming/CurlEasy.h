#pragma once
#include <memory>

typedef void CURL;

// Owns a libcurl easy handle: curl_easy_cleanup at the end.
struct CurlEasyDeleter
{
    void operator()(CURL* h) const;
};
using CurlEasyHandle = std::unique_ptr<CURL, CurlEasyDeleter>;
