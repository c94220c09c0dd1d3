/*
 * Moves bytes through a fixed ring and carries a live audio object's address inside a pseudo file
 * name. The ring keeps a read position and a fill count and derives the write position from them,
 * so full and empty stay distinct. CRAMAudio pairs a ring with an atomic time of the last write.
 */
#include "audio/CFIFOCache.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cstring>
#include <new>

CFIFOCache::CFIFOCache(int32_t capacity) : m_nCapacity(capacity)
{
    if (capacity > 0) {
        m_pRing.reset(new (std::nothrow) uint8_t[static_cast<size_t>(capacity)]);
    }
}

CFIFOCache::~CFIFOCache() = default;

uint32_t CFIFOCache::Write(const void* source, uint32_t n)
{
    if (!m_pRing || n == 0 || !source) {
        return 0;
    }
    // Fill never exceeds capacity and the read position stays below it, so the free-space
    // subtraction cannot wrap.
    const auto capacity = static_cast<uint32_t>(m_nCapacity);
    // Compared as free space, so a huge n cannot overflow the sum.
    if (n > capacity - m_dwFill) {
        return 0;
    }
    const uint32_t w = static_cast<uint32_t>((uint64_t(m_dwReadPos) + m_dwFill) % capacity);
    // With capacity 8, read position 6 and fill 1, a write of 3 starts at 7: one byte goes there
    // and two at the ring's start.
    const uint32_t first = std::min(n, capacity - w);
    const auto* src = static_cast<const uint8_t*>(source);
    std::memcpy(m_pRing.get() + w, src, first);
    if (n > first) {
        std::memcpy(m_pRing.get(), src + first, n - first);
    }
    m_dwFill += n;
    return n;
}

uint32_t CFIFOCache::Read(void* destination, uint32_t n)
{
    if (!m_pRing || m_dwFill == 0 || !destination) {
        return 0;
    }
    const auto capacity = static_cast<uint32_t>(m_nCapacity);
    const uint32_t take = std::min(m_dwFill, n);
    const uint32_t first = std::min(take, capacity - m_dwReadPos);
    auto* dst = static_cast<uint8_t*>(destination);
    std::memcpy(dst, m_pRing.get() + m_dwReadPos, first);
    if (take > first) {
        std::memcpy(dst + first, m_pRing.get(), take - first);
    }
    m_dwFill -= take;
    m_dwReadPos = static_cast<uint32_t>((uint64_t(m_dwReadPos) + take) % capacity);
    return take;
}

uint32_t CFIFOCache::GetFill() const
{
    return m_pRing ? m_dwFill : 0;
}

int32_t CFIFOCache::GetFillPercent() const
{
    if (!m_pRing) {
        return 0;
    }
    // Widened before multiplying, as a fill of 42949673 times 100 no longer fits 32 bits; 2 bytes
    // of 3 read as 66.
    return static_cast<int32_t>(uint64_t(m_dwFill) * 100u / static_cast<uint32_t>(m_nCapacity));
}

bool CFIFOCache::Reset()
{
    if (!m_pRing) {
        return false;
    }
    m_dwReadPos = 0;
    m_dwFill = 0;
    return true;
}

CRAMAudio::CRAMAudio(uint16_t channels, uint32_t samplesPerSec, uint16_t bitsPerSample, uint16_t capacity)
    : m_nChannels(channels), m_dwSamplesPerSec(samplesPerSec), m_nBitsPerSample(bitsPerSample),
      m_pFifo(std::make_unique<CFIFOCache>(capacity)), m_nCapacity(capacity),
      m_qwLastWriteMs(GetTickCount64())
{
}

void CRAMAudio::NoteWritten()
{
    m_qwLastWriteMs.store(GetTickCount64(), std::memory_order_relaxed);
}

uint64_t CRAMAudio::GetMsSinceWritten() const
{
    const uint64_t now = GetTickCount64();
    const uint64_t last = m_qwLastWriteMs.load(std::memory_order_relaxed);
    return now > last ? now - last : 0;
}

CRAMAudio::~CRAMAudio() = default;

RamAudioToken::RamAudioToken(CRAMAudio* ram)
{
    // Zeroing first supplies the three zero bytes that RamAudioFromToken checks before it reads an
    // address.
    std::memset(m_bytes, 0, sizeof m_bytes);
    m_bytes[0] = '@';
    // The token holds only the address, so the object must outlive every use of it. It is copied
    // as bytes because offset 4 in a char array need not be aligned for a pointer.
    std::memcpy(m_bytes + 4, &ram, sizeof ram);
}

CRAMAudio* RamAudioFromToken(const char* name)
{
    // A text such as "@abc" is no token; past name[1] the bytes are read only
    // when the name has ended there, as a token's first zero byte does.
    if (!name || name[0] != '@' || name[1] != 0) {
        return nullptr;
    }
    if (name[2] != 0 || name[3] != 0) {
        return nullptr;
    }
    CRAMAudio* ram = nullptr;
    std::memcpy(&ram, name + 4, sizeof ram);
    return ram;
}
