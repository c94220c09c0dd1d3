#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/WaveDevice.h"

// Records the notifications of a wave device for tests: which buffers came
// back, in which order, and lets the test wait for a number of them.
class WaveNotifications
{
public:
    struct Entry
    {
        unsigned message;
        WaveHeader* header;
    };

    static void OutProc(HWAVEOUT, unsigned message, void* instance, WaveHeader* header)
    {
        static_cast<WaveNotifications*>(instance)->Add(message, header);
    }
    static void InProc(HWAVEIN, unsigned message, void* instance, WaveHeader* header)
    {
        static_cast<WaveNotifications*>(instance)->Add(message, header);
    }

    void Add(unsigned message, WaveHeader* header)
    {
        std::scoped_lock lock(m_mutex);
        m_entries.push_back({message, header});
        m_cv.notify_all();
    }

    // Waits until count notifications of message have arrived in all; false on time-out.
    bool WaitFor(unsigned message, size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, timeout, [&] { return CountLocked(message) >= count; });
    }

    size_t Count(unsigned message)
    {
        std::scoped_lock lock(m_mutex);
        return CountLocked(message);
    }

    // The headers of message, in arrival order.
    std::vector<WaveHeader*> Headers(unsigned message)
    {
        std::scoped_lock lock(m_mutex);
        std::vector<WaveHeader*> out;
        for (const Entry& e : m_entries) {
            if (e.message == message) {
                out.push_back(e.header);
            }
        }
        return out;
    }

    std::vector<Entry> Entries()
    {
        std::scoped_lock lock(m_mutex);
        return m_entries;
    }

private:
    size_t CountLocked(unsigned message) const
    {
        size_t n = 0;
        for (const Entry& e : m_entries) {
            n += e.message == message;
        }
        return n;
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Entry> m_entries;
};

// Open format for a plain (or extensible) PCM description.
inline WaveOpenFormat MakeOpenFormat(uint32_t rateHz, uint16_t channels, uint16_t bits,
                                     bool extensible = false)
{
    WaveOpenFormat f;
    f.pcm.wFormatTag = extensible ? WAVE_FORMAT_EXTENSIBLE : WAVE_FORMAT_PCM;
    f.pcm.nChannels = channels;
    f.pcm.nSamplesPerSec = rateHz;
    f.pcm.nBlockAlign = static_cast<uint16_t>(channels * (bits / 8));
    f.pcm.nAvgBytesPerSec = rateHz * f.pcm.nBlockAlign;
    f.pcm.wBitsPerSample = bits;
    f.extensible = extensible;
    f.validBitsPerSample = extensible ? bits : 0;
    f.channelMask = extensible ? 0xFF : 0;
    return f;
}
