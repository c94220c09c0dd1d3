#pragma once
#include "platform/Sync.h"
#include "platform/WaveFormat.h"

#include <atomic>
#include <cstdint>

// An audio output: a card opened in one PCM format with a fixed set of
// buffers, which signals doneEvent each time it has finished one.
class CSortie
{
public:
    CSortie() = default;
    virtual ~CSortie() = default;
    CSortie(const CSortie&) = delete;
    CSortie& operator=(const CSortie&) = delete;

    [[nodiscard]] virtual bool Open(int deviceIndex, const PCMWAVEFORMAT& format, int bufferCount,
                                    int msPerBuffer, CEventObject* doneEvent) = 0;
    virtual bool Close() = 0;

protected:
    // Buffers may be written. Set and cleared under m_cs; read without it.
    std::atomic<bool> m_bOpen{false};
    // Guards every operation of the output. Lock order: the owner's lock
    // (the mixer's) first, then this one.
    mutable CriticalSection m_cs;
};
