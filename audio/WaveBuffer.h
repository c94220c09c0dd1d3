#pragma once
#include "platform/WaveDevice.h"

#include <atomic>
#include <cstdint>
#include <memory>

// One buffer of a wave device: its memory, its header and its free and done
// flags. The header's user value holds the record's address, which is how the
// device callback finds it. The done flag is set on the device's thread and
// read on the owner's; everything else belongs to the owner.
struct WaveBuffer
{
    uint32_t dwIndex = 0;
    std::unique_ptr<char[]> pData;
    WaveHeader header{};
    uint32_t bFree = 1;
    std::atomic<uint32_t> bDone{0};
    void* pOwner = nullptr;
};
