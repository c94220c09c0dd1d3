#pragma once
#include "audio/WaveBuffer.h"
#include "platform/Sync.h"
#include "platform/WaveDevice.h"
#include "platform/UniqueFd.h"

#include <atomic>
#include <cstdint>
#include <memory>

class CRAMAudio;

// Where a recorder sends what it captures, chosen by the target given to Open.
enum RecorderMode : int32_t
{
    kRecorderLevelsOnly = 0, // measured and dropped (null target)
    kRecorderFile = 1,       // appended to a WAVE file (a file name)
    kRecorderRam = 2,        // written into a CRAMAudio's ring (a RamAudioToken)
};

// The recorder's two message boxes (titled "Record") go through this
// interface, which the user interface implements and installs: the library
// below it has no widgets. Show is called on the user-interface thread (a
// device that cannot be opened) or on the recorder's worker while it holds
// the recorder's lock (a failed file write), so it must not block: the
// interface posts the box to its own thread. Without one installed the boxes
// are not shown; the trace lines stay.
class CRecorderMessageBox
{
public:
    virtual ~CRecorderMessageBox() = default;
    virtual void Show(const char* text, const char* caption) = 0;
};
// Null removes it; the instance must outlive every recorder. Any thread.
void InstallRecorderMessageBox(CRecorderMessageBox* box);

// Captures one sound card through the platform's capture device: a ring of
// 20 buffers of 200 ms stays queued on the device; the device's callback marks
// each filled buffer done, and a worker of the recorder's own takes them back
// in ring order, measures every channel's level with a peak hold, keeps the
// data (file or live buffer) and queues the buffer again.
//
// Calling order: Open, Prepare, Start; later Stop, Close. Every operation is
// for the owner's thread (the user-interface thread) and takes the lock.
class CWaveRecorder
{
public:
    static constexpr int kBufferCount = 20;
    static constexpr uint32_t kBufferMs = 200;
    static constexpr uint32_t kFileSplitBytes = 1000000000;
    static constexpr size_t kPathSize = 260;

    CWaveRecorder(uint32_t rateHz, uint32_t channels, uint32_t bitsPerSample);
    // Closes a recorder its owner left open, so that the worker never outlives
    // the buffers it reads.
    virtual ~CWaveRecorder();
    CWaveRecorder(const CWaveRecorder&) = delete;
    CWaveRecorder& operator=(const CWaveRecorder&) = delete;

    // target: null (levels only), a RamAudioToken (live buffer) or a file name.
    // deviceId -1 opens the system's default capture device. The worker runs
    // from here on; nothing is captured before Prepare.
    [[nodiscard]] bool Open(const char* target, int deviceId);
    // Queues every buffer and starts the device; false only when a buffer
    // cannot be queued (a device that does not start is traced, and true).
    [[nodiscard]] bool Prepare();
    // From now on the data is written or handed on.
    bool Start(bool saturationTrace);
    // Stops keeping data and resets the device, which hands every queued
    // buffer back; they are not queued again.
    bool Stop();
    // Closes the device, ends the worker and finishes the file.
    bool Close();

    // Current and peak-hold level of each channel in dB, into whichever
    // arrays are given (one float per channel each).
    bool GetLevels(float* current, float* peak);
    bool ResetPeaks();

    // File-mode queries.
    bool GetFilePositionMs(uint32_t* ms);
    bool GetRecordedMs(uint32_t* ms);
    // out holds kPathSize bytes.
    void GetFileName(char* out);
    bool IsOpen();
    // count is always 20.
    void GetBufferStats(uint32_t* count, uint32_t* queued, uint32_t* underruns);

    // Test seam: the data bytes after which a new file is begun.
    void SetFileSplitBytes(uint32_t bytes);

    // Device callback, on the device's thread: marks the buffer done and wakes
    // the worker; no lock, no other call.
    static void RecorderWaveInProc(HWAVEIN device, unsigned message, void* instance, WaveHeader* header);

private:
    bool OpenDevice(int deviceId, const WaveOpenFormat* format, int count, uint32_t ms);
    bool AllocBuffers(int count);
    bool AddBuffer(int index);
    bool StartDevice();
    void ResetDevice();
    void CloseDevice();
    void FreeBuffers();
    void ClearBuffer(int index);
    bool NewFile();
    bool UpdateWavHeader(int fd, uint32_t dataBytes);
    void CloseFile();
    // Closes the current file; removes it when it holds no data.
    void FinishFile();
    void AppendToFile(const char* data, uint32_t n);
    void TakeBackBuffer(int index);
    void TraceWaveError(const char* what, int result);
    void ShowBox(const char* text);
    void RecorderThread();

    // fixed at construction
    const uint32_t m_dwSampleRate;
    const uint32_t m_dwChannels;
    const uint32_t m_dwBitsPerSample;
    RecorderMode m_nMode = kRecorderLevelsOnly;

    CriticalSection m_cs;
    // guarded by m_cs
    char m_szBaseFileName[kPathSize] = {};
    uint32_t m_dwFileSequence = 0;
    char m_szFileName[kPathSize] = {};
    UniqueFd m_fd;
    CRAMAudio* m_pRam = nullptr; // not owned
    uint32_t m_dwOctetsEnregistres = 0;
    uint16_t m_wWrapCount = 0;
    uint32_t m_dwMsPerWrap = 0;
    uint32_t m_dwFileDataBytes = 0;
    uint32_t m_dwSplitBytes = kFileSplitBytes;
    bool m_bActive = false;
    bool m_bKeep = false;
    bool m_bSaturationTrace = false;
    bool m_bWriteFailed = false; // a failed file write ends the taking back
    int m_nQueued = 0;
    uint32_t m_dwUnderruns = 0;
    HWAVEIN m_hWaveIn = nullptr;
    int m_nDeviceId = kWaveDefaultDevice;
    WaveOpenFormat m_Format{};
    uint32_t m_dwBufferBytes = 0;
    int m_nBufferCount = 0;
    std::unique_ptr<WaveBuffer[]> m_pBuffers;
    float m_fFloorDb;
    std::unique_ptr<float[]> m_pCurrentDb;
    std::unique_ptr<float[]> m_pPeakDb;
    char m_szErrorText[129] = {};

    // worker
    CThread m_Thread;
    CEventObject m_BufferEvent{false, false}; // set by the callback per buffer
    std::atomic<bool> m_bStopThread{false};
    int m_nExpected = 0; // worker only: next buffer in ring order
};

// Levels of the channels of a block of interleaved samples: the floor when
// a channel's peak is 0, else the larger of the floor and 10 ln(peak).
void MeasureLevels(const char* data, uint32_t bytes, const PCMWAVEFORMAT& format, float floorDb,
                   float* levels);
