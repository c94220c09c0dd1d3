#pragma once
#include "audio/CMedia.h"

#include <cstddef>
#include <cstdint>
#include <memory>

struct mpg123_handle_struct;
struct StreamReaderHooks;
class CIcecast;

// MPEG audio (1, 2, 2.5; layers I to III) from a file, decoded on demand into
// 16-bit interleaved stereo. Names beginning with "http" are read from the
// stream reader installed through SetStreamReaderHooks (audio/StreamReaderHooks.h).
class CMpegFile : public CMedia
{
public:
    static constexpr uint32_t kRingBytes = 60000;
    static constexpr uint32_t kMaxFrameBytes = 4608; // 1152 stereo 16-bit frames
    // The most one read can deliver: a request never waits for a frame that
    // could not fit into the ring.
    static constexpr uint32_t kMaxReadBytes = kRingBytes - kMaxFrameBytes;

    CMpegFile();
    ~CMpegFile() override; // does not close: the owner calls Close first

    [[nodiscard]] bool Open(const char* name, int32_t startMs, int32_t endMs,
                            PCMWAVEFORMAT* outFormat) override;
    bool Close() override;
    bool Abort() override;
    // False with a count of 0 once nothing more can be decoded.
    bool Read(void* buffer, uint32_t n, int32_t* outCount) override;
    [[nodiscard]] bool GetFormat(PCMWAVEFORMAT* outFormat) override;
    // Estimated from the frames decoded so far and the size of the audio
    // data (the file without its ID3v2, APEv2 and ID3v1 tags).
    [[nodiscard]] bool GetLength(uint32_t* outMs, const PCMWAVEFORMAT* format) override;
    [[nodiscard]] bool ProbeFormat(const char* name, PCMWAVEFORMAT* outFormat) override;

    // The stream reader of an http source; null for a file.
    CIcecast* GetStream() const { return m_pStream; }

    // The length estimate: audio bytes / average frame size frames, rounded
    // to whole seconds. layer 1..3; mpeg1 false for MPEG-2 and MPEG-2.5.
    static uint32_t EstimateLengthMs(uint64_t audioBytes, uint64_t frameBytesTotal, uint64_t frames,
                                     int layer, bool mpeg1, uint32_t rateHz);
    // Bytes of tags around the audio of a file: ID3v2 (with its footer) at the
    // start, APEv2 and ID3v1 at the end.
    static uint64_t TagBytes(int fd, uint64_t fileSize);

    // The decoder's source of bytes (a file read: bytes, 0 at the end, -1 on
    // error).
    static ptrdiff_t MpegReadCallback(void* user, void* buffer, size_t size);

private:
    struct DecoderDeleter
    {
        void operator()(mpg123_handle_struct* h) const;
    };

    bool OpenSource(const char* name);
    void CloseSource();
    // Decodes one frame into the ring; bytes produced, 0 when none could be.
    uint32_t DecodeFrame(bool keep);
    PCMWAVEFORMAT MakeFormat() const;

    std::unique_ptr<mpg123_handle_struct, DecoderDeleter> m_pDecoder;
    std::unique_ptr<uint8_t[]> m_pRing;
    uint32_t m_dwReadPos = 0;
    uint32_t m_dwFill = 0;
    int m_nFd = -1; // -1 when no file is open
    // The stream reader of an http source (owned, released through its
    // hooks), null for a file.
    CIcecast* m_pStream = nullptr;
    const StreamReaderHooks* m_pStreamHooks = nullptr;
    PCMWAVEFORMAT m_Format{};
    uint64_t m_qwFileLength = 0;
    uint64_t m_qwAudioBytes = 0; // file length less its tags
    // Totals of the frames decoded since Open.
    uint64_t m_qwFrames = 0;
    uint64_t m_qwFrameBytes = 0;
    int m_nLayer = 0;
    bool m_bMpeg1 = true;
    long m_nRate = 0;
    int m_nLastFrameSize = 0;
};
