#pragma once
#include <cstdint>

// Result codes of the video player and its renderers: 0 or above succeeds,
// negative fails.
using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT VFW_E_WRONG_STATE = static_cast<HRESULT>(0x80040227u);
// The file's streams cannot be connected: no decoder for its video.
constexpr HRESULT VFW_E_CANNOT_CONNECT = static_cast<HRESULT>(0x80040265u);
constexpr HRESULT VFW_E_NO_DECOMPRESSOR = static_cast<HRESULT>(0x80040266u);
// The file could not be opened or prerolled for another reason.
constexpr HRESULT VFW_E_CANNOT_RENDER = static_cast<HRESULT>(0x80040218u);

inline bool Failed(HRESULT hr)
{
    return hr < 0;
}
