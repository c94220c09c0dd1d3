/*
 * Times how long a stream has gone without decoded audio, and holds the installed factory as a
 * process-wide atomic pointer that it does not own.
 */
#include "audio/CByteStream.h"

#include "platform/Clock.h"

#include <atomic>

namespace {

std::atomic<CByteStreamFactory*> s_pStreamFactory{nullptr};

} // namespace

CByteStream::CByteStream() : m_qwLastAudioMs(GetTickCount64()) {}

CByteStream::~CByteStream() = default;

void CByteStream::NoteAudioDecoded()
{
    m_qwLastAudioMs.store(GetTickCount64(), std::memory_order_relaxed);
}

uint64_t CByteStream::GetMsWithoutAudio() const
{
    const uint64_t now = GetTickCount64();
    const uint64_t last = m_qwLastAudioMs.load(std::memory_order_relaxed);
    // Another thread may note audio after now was read; the unsigned difference would then wrap to
    // a huge value.
    return now > last ? now - last : 0;
}

CByteStreamFactory::~CByteStreamFactory() = default;

void InstallByteStreamFactory(CByteStreamFactory* factory)
{
    s_pStreamFactory.store(factory);
}

CByteStreamFactory* GetByteStreamFactory()
{
    return s_pStreamFactory.load();
}
