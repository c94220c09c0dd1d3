#pragma once
#include "platform/Paths.h"
#include "platform/WaveFormat.h"

#include <atomic>
#include <cstdint>
#include <memory>

// The kind of source a name selects.
enum MediaKind : int32_t
{
    kMediaWave = 1, // CWaveFile
    kMediaMpeg = 2, // CMpegFile
    kMediaRam = 3,  // CWaveRAM, a RamAudioToken
};

// An audio source behind a mixer slot: opened by name, then read as
// interleaved PCM in its own format. Sources are not thread-safe: their owner
// calls them one call at a time, except Abort, which any thread may call.
class CMedia
{
public:
    CMedia() = default;
    virtual ~CMedia(); // does not close: the owner calls Close first
    CMedia(const CMedia&) = delete;
    CMedia& operator=(const CMedia&) = delete;

    // Opens the source and writes its format to outFormat when given.
    [[nodiscard]] virtual bool Open(const char* name, int32_t startMs, int32_t endMs,
                                    PCMWAVEFORMAT* outFormat) = 0;
    virtual bool Close() = 0;
    // Makes a read that waits for data return at once. Any thread.
    virtual bool Abort() = 0;
    // Up to n bytes of PCM; *outCount is the number delivered (0 or less: no
    // data came). False when not open.
    virtual bool Read(void* buffer, uint32_t n, int32_t* outCount) = 0;
    [[nodiscard]] virtual bool GetFormat(PCMWAVEFORMAT* outFormat) = 0;
    // Play length; a given format's rate (and block align) replaces the
    // source's own. A null outMs only asks whether a length can be given.
    [[nodiscard]] virtual bool GetLength(uint32_t* outMs, const PCMWAVEFORMAT* format) = 0;
    // Opens the named file only to read its format, then closes it.
    [[nodiscard]] virtual bool ProbeFormat(const char* name, PCMWAVEFORMAT* outFormat) = 0;
    // Whether the last Read gave silence because a stream was still building
    // its margin: the play itself (and its fade-in) has not begun. Only a
    // stream's source holds back.
    virtual bool LastReadHeldBack() const { return false; }

    MediaKind GetKind() const { return m_nKind; }
    // The name given to Open; "@" for a live source.
    const char* GetName() const { return m_szName; }
    bool IsOpen() const { return m_bOpen; }

protected:
    char m_szName[kMaxPath] = {};
    int32_t m_nStartMs = 0;
    int32_t m_nEndMs = 0; // 0: the natural end
    std::atomic<bool> m_bOpen{false};
    MediaKind m_nKind = kMediaMpeg;
    std::atomic<bool> m_bAbort{false};

    friend std::unique_ptr<CMedia> CreateMedia(int32_t kind);
};

// 3 for a name whose first byte is '@', 1 for a ".wav" extension in any case,
// 2 for everything else (stream addresses included).
MediaKind GetMediaKind(const char* name);
// A new source of that kind, the kind stored in it; null for an unknown kind.
std::unique_ptr<CMedia> CreateMedia(int32_t kind);
