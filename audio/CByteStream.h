#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

// A stream of compressed audio bytes arriving from outside the audio engine
// (an HTTP stream), which an MPEG source decodes. The layer that receives
// streams implements it and installs a CByteStreamFactory once at start-up;
// the audio engine names no class of that layer.
//
// ReadAvailable is called by the source's owner (the opener, then the mixing
// thread); the other calls may come from any thread.
class CByteStream
{
public:
    CByteStream();
    virtual ~CByteStream(); // stops a transfer still running
    CByteStream(const CByteStream&) = delete;
    CByteStream& operator=(const CByteStream&) = delete;

    // Copies up to n of the bytes buffered now and returns at once: 0 when
    // none are buffered. Never waits for the network.
    virtual uint32_t ReadAvailable(void* buffer, uint32_t n) = 0;
    // True once nothing more can be read: the transfer ended or failed (and
    // its buffer is empty), or the stream was stopped.
    virtual bool IsEnded() = 0;
    // Ends the transfer and empties the buffer. Any thread.
    virtual bool Stop() = 0;
    // The buffer's fill in whole percent.
    virtual int32_t GetFillPercent() = 0;
    // How long the opener waits for the first decoded frame.
    virtual uint32_t GetOpenTimeoutMs() const = 0;
    // The reserve the decoder wants before it plays: until the buffer has
    // held bytes once, the stream reads as holding back and the decoder
    // gives silence, so that a station that sends at its own bitrate with no
    // opening burst still plays from a reserve. Set by the decoder once it
    // knows the bitrate; the stream may adjust it to its buffer.
    virtual void SetMargin(uint32_t bytes) = 0;
    // True until the margin has been reached (or the transfer has ended);
    // false for good after that, and while no margin is set.
    virtual bool IsHoldingBack() = 0;

    // The decoder notes every frame of audio it got from the stream; a
    // watch asks how long the stream has gone without one (counted from
    // the stream's making until the first). Any thread.
    void NoteAudioDecoded();
    uint64_t GetMsWithoutAudio() const;

private:
    std::atomic<uint64_t> m_qwLastAudioMs;
};

class CByteStreamFactory
{
public:
    virtual ~CByteStreamFactory();
    // A started stream for the address; null when none can be made.
    virtual std::unique_ptr<CByteStream> OpenStream(const char* url) = 0;
};

// Installed once before any MPEG source opens a stream (null removes it).
// Without a factory an "http" name cannot be opened.
void InstallByteStreamFactory(CByteStreamFactory* factory);
CByteStreamFactory* GetByteStreamFactory();
