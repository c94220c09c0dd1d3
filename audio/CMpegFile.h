#pragma once
#include "audio/CMedia.h"
#include "platform/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <memory>

struct mpg123_handle_struct;
class CByteStream;

// MPEG audio (1, 2, 2.5; layers I to III) from a file, decoded on demand into
// 16-bit interleaved stereo. Names beginning with "http" are read from a byte
// stream made by the installed CByteStreamFactory (audio/CByteStream.h).
//
// A file is read as it is decoded. A stream is fed to the decoder from what
// its buffer holds: Open waits (outside any mixer lock) for the first frame,
// then a Read never waits and gives what could be decoded now. Until the
// stream's buffer holds about two seconds of it (its margin), a Read gives
// silence.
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

    // The byte stream of an http source; null for a file.
    CByteStream* GetStream() const { return m_pStream.get(); }
    bool LastReadHeldBack() const override { return m_bLastReadHeldBack; }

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
    // Decodes one frame into the ring (or, with direct, into direct, which
    // holds at least m_dwOutBlock bytes); bytes produced, 0 when none could
    // be (for a stream: none now).
    uint32_t DecodeFrame(bool keep, uint8_t* direct = nullptr);
    // One frame from the decoder, fed from the stream when it asks for more.
    int DecodeFromSource(unsigned char** audio, size_t* bytes);
    // The decoder writes its frames into out (size bytes), or into its own
    // block when out is null.
    void DecodeInto(uint8_t* out, size_t size);
    PCMWAVEFORMAT MakeFormat() const;

    std::unique_ptr<mpg123_handle_struct, DecoderDeleter> m_pDecoder;
    std::unique_ptr<uint8_t[]> m_pRing;
    uint32_t m_dwReadPos = 0;
    uint32_t m_dwFill = 0;
    UniqueFd m_nFd; // none when no file is open
    // The byte stream of an http source, null for a file.
    std::unique_ptr<CByteStream> m_pStream;
    // The decoder's own output block, and where it writes now.
    std::unique_ptr<uint8_t[]> m_pOutBlock;
    uint32_t m_dwOutBlock = 0;
    uint8_t* m_pDecodeTarget = nullptr;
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
    int m_nBitrateKbps = 0; // of the last frame, 0 when unknown (free format)
    bool m_bLastReadHeldBack = false;
};
