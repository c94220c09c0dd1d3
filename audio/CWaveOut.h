#pragma once
#include <atomic>
#include "audio/CSortie.h"
#include "audio/WaveBuffer.h"
#include "platform/WaveDevice.h"

#include <cstdint>
#include <memory>

// Turns the card's 32-bit sample counter, which wraps, into milliseconds
// since the opening, in 64 bits so that an output that never closes keeps
// counting after 49.7 days. The first wrap fixes the period that one turn of
// the counter stands for: the next power of two above the last position seen.
class WaveClock
{
public:
    void Reset();
    // Milliseconds for a new reading of the counter.
    uint64_t Update(uint32_t samples, uint32_t sampleRateHz);

    uint32_t GetWrapCount() const { return m_dwWrapCount; }
    uint32_t GetWrapPeriodMs() const { return m_dwWrapPeriodMs; }

private:
    uint32_t m_dwWrapCount = 0;
    uint32_t m_dwLastPosition = 0;
    uint32_t m_dwWrapPeriodMs = 0;
};

// One sound card driven through the platform's wave output. Opened paused in
// the format of the first source its mixer plays; the mixing thread fills its
// buffers and the card signals the owner's done event for each one played.
//
// Every operation but WaveOutProc takes the output's lock; the owner calls
// them while it holds its own lock (mixer lock, then output lock).
class CWaveOut : public CSortie
{
public:
    CWaveOut() = default;
    ~CWaveOut() override; // closes a card still open

    // Opens the card paused; true and nothing changed when one is open.
    [[nodiscard]] bool Open(int deviceIndex, const PCMWAVEFORMAT& format, int bufferCount, int msPerBuffer,
                            CEventObject* doneEvent) override;
    // Closes the card and frees the buffers; false when none was open.
    bool Close() override;
    // Queues buffer k with bytes of its data.
    bool WriteBuffer(int k, uint32_t bytes);
    // Gives every finished buffer back for filling; false when no card is open.
    bool ReleaseDoneBuffers();
    bool Pause();
    bool Restart();
    // Stops writing, then hands every queued buffer back as done.
    bool Reset();
    bool IsOpen() const;
    // Played position since the opening.
    bool GetPositionMs(uint64_t* ms);

    // Device callback, on the device's thread: marks a buffer done and
    // signals the owner. Takes no lock, calls no wave function.
    static void WaveOutProc(HWAVEOUT device, unsigned message, void* instance, WaveHeader* header);

    // The buffers, for the owner that fills them (under its lock).
    int GetBufferCount() const { return m_nBufferCount; }
    uint32_t GetBufferSize() const { return m_dwBufferSize; }
    char* GetBufferData(int k);
    bool IsBufferFree(int k);
    // Buffers handed out and not free again: queued, done but not released,
    // or lost to a failed write.
    int CountBusyBuffers();
    int GetQueuedCount();
    void SetQueuedCount(int count);
    const PCMWAVEFORMAT& GetFormat() const { return m_Format; }
    // Whether the done event waits until half the buffers have played (at
    // least two left on the card) instead of being set after every buffer.
    void SetWakeAfterHalf(bool half);
    int GetDeviceIndex() const { return m_nDeviceIndex; }

private:
    void FreeBuffers();
    void TraceWaveError(const char* what, int result);

    // guarded by m_cs
    CEventObject* m_pDoneEvent = nullptr; // not owned
    int m_nQueued = 0;
    WaveClock m_Clock;
    HWAVEOUT m_hWaveOut = nullptr;
    int m_nDeviceIndex = kWaveDefaultDevice;
    PCMWAVEFORMAT m_Format{};
    uint32_t m_dwBufferSize = 0;
    int m_nBufferCount = 0;
    std::unique_ptr<WaveBuffer[]> m_pBuffers;

    // Buffers on the card (written, not yet played), counted by the writer
    // and the done callback. The done event is set only once the card holds
    // m_nSignalBelow buffers or fewer (SetWakeAfterHalf).
    std::atomic<int> m_nOnCard{0};
    std::atomic<int> m_nSignalBelow{0};
};
