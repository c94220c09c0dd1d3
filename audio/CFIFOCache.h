#pragma once
#include "platform/Sync.h"

#include <atomic>

#include <cstddef>
#include <cstdint>
#include <memory>

// Fixed-capacity byte ring between one producer and one consumer. It takes no
// lock: its owner serialises every call.
class CFIFOCache
{
public:
    // Allocates the ring once; a capacity of 0 or less, or a failed
    // allocation, leaves a ring without memory on which every call answers 0.
    explicit CFIFOCache(int32_t capacity);
    virtual ~CFIFOCache();
    CFIFOCache(const CFIFOCache&) = delete;
    CFIFOCache& operator=(const CFIFOCache&) = delete;

    // All or nothing: n bytes, or 0 when they do not fit whole.
    uint32_t Write(const void* source, uint32_t n);
    // Up to n bytes; 0 when empty.
    uint32_t Read(void* destination, uint32_t n);
    uint32_t GetFill() const;
    // Fill as a truncated percentage of the capacity.
    int32_t GetFillPercent() const;
    // Empties the ring; false when it has no memory.
    bool Reset();

private:
    int32_t m_nCapacity;
    std::unique_ptr<uint8_t[]> m_pRing;
    uint32_t m_dwReadPos = 0;
    uint32_t m_dwFill = 0;
};

// Live PCM handed from a capture to a mixer slot. Both users read and write
// the fields directly; the ring is touched only while m_cs is held, one ring
// call per hold. The capture notes each block it writes (NoteWritten), so
// that a capture which stops delivering can be told from a quiet one.
class CRAMAudio
{
public:
    CRAMAudio(uint16_t channels, uint32_t samplesPerSec, uint16_t bitsPerSample, uint16_t capacity);
    virtual ~CRAMAudio();
    CRAMAudio(const CRAMAudio&) = delete;
    CRAMAudio& operator=(const CRAMAudio&) = delete;

    uint16_t m_nChannels;
    uint32_t m_dwSamplesPerSec;
    uint16_t m_nBitsPerSample;
    std::unique_ptr<CFIFOCache> m_pFifo;
    uint16_t m_nCapacity;
    CriticalSection m_cs;

    // Any thread, no lock.
    void NoteWritten();
    // Milliseconds since the last block was written (since the making
    // before the first).
    uint64_t GetMsSinceWritten() const;

private:
    std::atomic<uint64_t> m_qwLastWriteMs;
};

// The pseudo file name under which a CRAMAudio is played: '@', three zero
// bytes, then the object's address in native byte order. As text it reads
// "@". Pass Name() on as a const char*, never through a string class, which
// would stop at the first zero byte.
class RamAudioToken
{
public:
    explicit RamAudioToken(CRAMAudio* ram);
    const char* Name() const { return m_bytes; }

private:
    char m_bytes[4 + sizeof(CRAMAudio*) + 1];
};

// The CRAMAudio named by a token; null when name is not a token (anything
// after the '@' before the zero bytes) or carries a null address.
CRAMAudio* RamAudioFromToken(const char* name);
