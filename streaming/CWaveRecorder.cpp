/*
 * Captures sound in fixed-size blocks and sends each one to a WAVE file, to a live RAM buffer or
 * nowhere, measuring its levels either way. Opening sets up the target first, then the buffers,
 * the device and a worker thread. The device's callback marks a filled buffer, and the worker
 * takes it back, stores it, measures it, zeroes it and queues it again. Owner calls and worker
 * share their state under one lock, which methods enter again when they call each other, so it has
 * to stay recursive. Errors are traced, and two of them also reach the installed message box.
 */
#include "streaming/CWaveRecorder.h"

#include "audio/AudioFormat.h"
#include "audio/CFIFOCache.h"
#include "core/Trace.h"
#include "platform/WaveFileHeader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// Atomic because it is read on the owner's thread and on the worker, while any thread may replace
// it.
std::atomic<CRecorderMessageBox*> s_pMessageBox{nullptr};

constexpr const char* kBoxCaption = "Record";
// 2^31 bytes: GetRecordedMs takes this amount off the 32-bit byte counter, and counts a wrap,
// before the counter can overflow.
constexpr uint32_t kWrapBytes = 0x80000000u;

// Writes all n bytes or fails. write may accept only part of a block, so the rest is offered again
// from where it stopped, and a call interrupted by a signal is repeated. A result of 0 counts as a
// failure, which keeps the loop from spinning. On false, part of the data may already be in the
// file.
bool WriteAll(int fd, const void* data, size_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// The file header carries the plain PCM tag even when the device was opened with the extensible
// one; rate, channels and sample width are the same in both.
PCMWAVEFORMAT PcmOf(const WaveOpenFormat& f)
{
    PCMWAVEFORMAT p = f.pcm;
    p.wFormatTag = WAVE_FORMAT_PCM;
    return p;
}

} // namespace

void InstallRecorderMessageBox(CRecorderMessageBox* box)
{
    s_pMessageBox = box;
}

// Every channel gets the floor first, so levels is filled even on the early return and for a
// silent channel. Frames are whole ones only; a partial frame at the end is ignored. For 16-bit
// stereo, 35280 bytes with a block align of 4 are 8820 frames, and channel 1 starts at byte 2 and
// steps by 4.
void MeasureLevels(const char* data, uint32_t bytes, const PCMWAVEFORMAT& format, float floorDb,
                   float* levels)
{
    const uint32_t channels = format.nChannels;
    const uint32_t align = format.nBlockAlign;
    const uint32_t sampleBytes = format.wBitsPerSample / 8;
    for (uint32_t c = 0; c < channels; ++c) {
        levels[c] = floorDb;
    }
    // Also keeps the division by align below from dividing by zero.
    if (align == 0 || sampleBytes == 0 || data == nullptr) {
        return;
    }
    const uint32_t frames = bytes / align;
    for (uint32_t c = 0; c < channels; ++c) {
        float peak = 0.0f;
        const char* p = data + c * sampleBytes;
        for (uint32_t i = 0; i < frames; ++i, p += align) {
            peak = std::max(peak, std::fabs(SampleToFloat(p, format.wBitsPerSample)));
        }
        if (peak > 0.0f) {
            levels[c] = std::max(floorDb, PowerToDb(peak));
        }
    }
}

// The level arrays have at least one element, even for 0 channels. new float[] leaves them unset,
// so the loop puts both at the floor, and GetLevels gives usable values before the first block.
CWaveRecorder::CWaveRecorder(uint32_t rateHz, uint32_t channels, uint32_t bitsPerSample)
    : m_dwSampleRate(rateHz), m_dwChannels(channels), m_dwBitsPerSample(bitsPerSample & 0xFFFF),
      m_fFloorDb(NoiseFloorDb(static_cast<uint16_t>(bitsPerSample))),
      m_pCurrentDb(new float[channels > 0 ? channels : 1]), m_pPeakDb(new float[channels > 0 ? channels : 1])
{
    for (uint32_t c = 0; c < m_dwChannels; ++c) {
        m_pCurrentDb[c] = m_fFloorDb;
        m_pPeakDb[c] = m_fFloorDb;
    }
}

CWaveRecorder::~CWaveRecorder()
{
    std::scoped_lock lock(m_cs);
    if (m_hWaveIn != nullptr || m_Thread.IsRunning() || m_fd.IsValid()) {
        Close();
    }
}

// The text stays in m_szErrorText, cut to 128 characters, because OpenDevice shows it in the box
// after this returns.
void CWaveRecorder::TraceWaveError(const char* what, int result)
{
    std::snprintf(m_szErrorText, sizeof m_szErrorText, "%s", WaveErrorText(result).c_str());
    Trace(false, "%s a échoué %d\n", what, m_nDeviceId);
    Trace(false, "%s", m_szErrorText);
    Trace(false, "\n");
}

void CWaveRecorder::ShowBox(const char* text)
{
    // The pointer is loaded once, so the test and the call see the same box.
    if (CRecorderMessageBox* box = s_pMessageBox.load()) {
        box->Show(text, kBoxCaption);
    }
}

// Sets up format, counters and target, then the device. At 44100 Hz, 2 channels and 16 bits, a
// frame is 4 bytes and a second 176400, so one wrap of the byte counter stands for 12173943 ms,
// about 3 h 23 min.
bool CWaveRecorder::Open(const char* target, int deviceId)
{
    std::scoped_lock lock(m_cs);
    WaveOpenFormat format{};
    format.extensible = true;
    format.pcm.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    format.pcm.nChannels = static_cast<uint16_t>(m_dwChannels);
    format.pcm.nSamplesPerSec = m_dwSampleRate;
    format.pcm.nBlockAlign = static_cast<uint16_t>((m_dwBitsPerSample / 8) * m_dwChannels);
    format.pcm.nAvgBytesPerSec = format.pcm.nBlockAlign * m_dwSampleRate;
    format.pcm.wBitsPerSample = static_cast<uint16_t>(m_dwBitsPerSample);
    format.validBitsPerSample = static_cast<uint16_t>(m_dwBitsPerSample);
    format.channelMask = 0xFF;
    // Must be set before NewFile, which builds the WAVE header from m_Format.
    m_Format = format;

    m_dwOctetsEnregistres = 0;
    m_dwFileDataBytes = 0;
    m_wWrapCount = 0;
    m_dwMsPerWrap = format.pcm.nAvgBytesPerSec
                        ? static_cast<uint32_t>(2147483648.0 / format.pcm.nAvgBytesPerSec * 1000.0)
                        : 0;

    if (target == nullptr) {
        m_nMode = kRecorderLevelsOnly;
        m_szFileName[0] = 0;
    } else if (target[0] == '@') {
        // A leading '@' alone selects RAM mode, so a file name passed as target must not begin
        // with it.
        m_nMode = kRecorderRam;
        m_pRam = RamAudioFromToken(target);
        std::snprintf(m_szFileName, sizeof m_szFileName, "RAM");
    } else {
        m_nMode = kRecorderFile;
        std::snprintf(m_szBaseFileName, sizeof m_szBaseFileName, "%s", target);
        m_dwFileSequence = 0;
        if (!NewFile()) {
            // NewFile can fail after it has created the file, when the header cannot be written;
            // this closes and removes that file.
            FinishFile();
            return false;
        }
    }
    if (!OpenDevice(deviceId, &format, kBufferCount, kBufferMs)) {
        // The header alone is no recording; a read-only leftover would also
        // refuse the next recording of that name.
        FinishFile();
        return false;
    }
    return true;
}

// Allocates before opening, so a device is never open without its buffers. A recorder whose device
// is already open keeps it and its buffers and returns true.
bool CWaveRecorder::OpenDevice(int deviceId, const WaveOpenFormat* format, int count, uint32_t ms)
{
    if (format == nullptr) {
        return false;
    }
    if (m_hWaveIn != nullptr) {
        return true;
    }
    m_dwBufferBytes = MsToBytes(format->pcm, ms);
    m_nDeviceId = deviceId;
    if (!AllocBuffers(count)) {
        Trace(false, "L'allocation des buffers Audio a échoué %d\n", deviceId);
        return false;
    }
    int result = WaveInOpen(&m_hWaveIn, deviceId, *format, &CWaveRecorder::RecorderWaveInProc, nullptr);
    if (result != WAVE_OK) {
        // A device that refuses the extensible format is tried once more with the same rate,
        // channels and width as plain PCM. m_Format follows the format that was accepted, since
        // levels and times are computed from it.
        WaveOpenFormat plain = *format;
        plain.extensible = false;
        plain.validBitsPerSample = 0;
        plain.channelMask = 0;
        plain.pcm.wFormatTag = WAVE_FORMAT_PCM;
        result = WaveInOpen(&m_hWaveIn, deviceId, plain, &CWaveRecorder::RecorderWaveInProc, nullptr);
        if (result == WAVE_OK) {
            m_Format = plain;
        }
    }
    if (result != WAVE_OK) {
        // A non-null handle is what the other methods take to mean open.
        m_hWaveIn = nullptr;
        TraceWaveError("waveInOpen", result);
        FreeBuffers();
        ShowBox(m_szErrorText);
        return false;
    }
    for (int i = 0; i < m_nBufferCount; ++i) {
        m_pBuffers[i].dwIndex = static_cast<uint32_t>(i);
        m_pBuffers[i].bFree = 1;
        m_pBuffers[i].pOwner = this;
    }
    m_nQueued = 0;
    // Until Start sets this, blocks are measured but not stored, so the meters already move after
    // Prepare.
    m_bKeep = false;
    m_bActive = true;
    m_BufferEvent.Reset();
    m_bStopThread = false;
    m_Thread.Start("capture", [this] { RecorderThread(); }, true);
    return true;
}

// Works on a local array, so when one block cannot be allocated those already made are freed and
// the members stay as they were.
bool CWaveRecorder::AllocBuffers(int count)
{
    // All buffer memory is made here, once per opening: the worker allocates
    // nothing.
    std::unique_ptr<WaveBuffer[]> buffers(new (std::nothrow) WaveBuffer[count]);
    if (!buffers) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        buffers[i].pData.reset(new (std::nothrow) char[m_dwBufferBytes]());
        if (!buffers[i].pData) {
            return false;
        }
    }
    m_pBuffers = std::move(buffers);
    m_nBufferCount = count;
    return true;
}

void CWaveRecorder::FreeBuffers()
{
    m_pBuffers.reset();
    m_nBufferCount = 0;
}

bool CWaveRecorder::Prepare()
{
    std::scoped_lock lock(m_cs);
    Trace(true, "Prepare Record\n");
    ResetPeaks();
    m_dwUnderruns = 0;
    // Queued in index order from 0, the order in which the worker expects them back.
    for (int i = 0; i < m_nBufferCount; ++i) {
        if (!AddBuffer(i)) {
            return false;
        }
    }
    return StartDevice();
}

// Hands one buffer to the device. It refuses once m_bActive is false, so a buffer returned by a
// reset does not go round again.
bool CWaveRecorder::AddBuffer(int index)
{
    if (!m_bActive || m_hWaveIn == nullptr) {
        return false;
    }
    WaveBuffer& b = m_pBuffers[index];
    b.bFree = 0;
    // Cleared before queueing: the callback may set it from the device's thread as soon as the
    // device has the buffer.
    b.bDone = 0;
    b.pOwner = this;
    b.header.lpData = b.pData.get();
    b.header.dwBufferLength = m_dwBufferBytes;
    b.header.dwBytesRecorded = 0;
    b.header.dwFlags = 0;
    b.header.dwLoops = 0;
    // The callback is opened with a null instance and finds the buffer, and through it the
    // recorder, by this address.
    b.header.dwUser = reinterpret_cast<uintptr_t>(&b);
    int result = WaveInPrepareHeader(m_hWaveIn, &b.header);
    if (result != WAVE_OK) {
        TraceWaveError("waveInPrepareHeader", result);
        return false;
    }
    result = WaveInAddBuffer(m_hWaveIn, &b.header);
    if (result != WAVE_OK) {
        TraceWaveError("waveInAddBuffer", result);
        return false;
    }
    ++m_nQueued;
    return true;
}

bool CWaveRecorder::StartDevice()
{
    if (m_hWaveIn == nullptr) {
        return false;
    }
    const int result = WaveInStart(m_hWaveIn);
    if (result != WAVE_OK) {
        TraceWaveError("waveInStart", result);
    }
    return true;
}

bool CWaveRecorder::Start(bool saturationTrace)
{
    std::scoped_lock lock(m_cs);
    Trace(true, "Demarre Record\n");
    m_bKeep = true;
    m_bSaturationTrace = saturationTrace;
    return true;
}

bool CWaveRecorder::Stop()
{
    std::scoped_lock lock(m_cs);
    Trace(true, "Arrete Record\n");
    ResetDevice();
    return true;
}

// Both flags fall before the reset, because the reset hands the queued buffers back. The worker
// then measures them but neither stores them nor queues them again, nor counts an underrun. Only
// OpenDevice sets m_bActive again, so recording after a Stop takes Close and a new Open.
void CWaveRecorder::ResetDevice()
{
    m_bKeep = false;
    m_bActive = false;
    if (m_hWaveIn != nullptr) {
        const int result = WaveInReset(m_hWaveIn);
        if (result != WAVE_OK) {
            TraceWaveError("waveInReset", result);
        }
    }
}

void CWaveRecorder::CloseDevice()
{
    m_bActive = false;
    m_nQueued = 0;
    if (m_hWaveIn != nullptr) {
        const int result = WaveInClose(m_hWaveIn);
        if (result != WAVE_OK) {
            TraceWaveError("waveInClose", result);
        }
        m_hWaveIn = nullptr;
    }
    // After the device is closed, since until then it may still point into these headers and
    // blocks. The buffer count of 0 then keeps the worker away from the array.
    FreeBuffers();
}

bool CWaveRecorder::Close()
{
    std::scoped_lock lock(m_cs);
    ResetDevice();
    CloseDevice();
    // The worker's try-lock fails while this holds the lock, so it reaches
    // its stop test and ends.
    m_bStopThread = true;
    m_Thread.Join();
    m_bStopThread = false;
    if (m_nMode == kRecorderFile) {
        FinishFile();
    }
    return true;
}

void CWaveRecorder::FinishFile()
{
    if (!m_fd.IsValid()) {
        return;
    }
    // Zero data is also what a split leaves when recording ends before another block arrives: the
    // new file holds just its header and is removed.
    const bool empty = m_dwFileDataBytes == 0;
    CloseFile();
    if (empty) {
        ::chmod(m_szFileName, 0644);
        ::unlink(m_szFileName);
    }
}

void CWaveRecorder::CloseFile()
{
    if (m_fd.IsValid()) {
        // The sizes go in while the descriptor is still open.
        UpdateWavHeader(m_fd.Get(), m_dwFileDataBytes);
        m_fd.Reset();
    }
}

void CWaveRecorder::RecorderWaveInProc(HWAVEIN /*device*/, unsigned message, void* /*instance*/,
                                       WaveHeader* header)
{
    if (message != WIM_DATA || header == nullptr) {
        return;
    }
    auto* b = reinterpret_cast<WaveBuffer*>(header->dwUser);
    // Set before the event: a worker woken first could find the buffer not done and go back to
    // waiting.
    b->bDone = 1;
    static_cast<CWaveRecorder*>(b->pOwner)->m_BufferEvent.Set();
}

// Each pass sleeps 1 ms without the lock, which gives the owner's calls a gap to take it, and only
// tries the lock, because Close joins this thread while holding it. The wait for a buffer does
// hold the lock, so an owner's call can be delayed by about 10 ms.
void CWaveRecorder::RecorderThread()
{
    m_nExpected = 0;
    while (!m_bStopThread) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::unique_lock lock(m_cs, std::try_to_lock);
        if (!lock.owns_lock()) {
            continue;
        }
        // A count of 0 means there is no array to read and would make the modulo below divide by
        // zero.
        if (m_bWriteFailed || m_nBufferCount == 0) {
            continue;
        }
        if (!m_BufferEvent.Wait(10)) {
            continue;
        }
        // Several callbacks can merge into one wake-up, so every finished buffer is taken,
        // stopping at the first one not done. That keeps the audio in order. With 20 buffers,
        // index 19 is followed by (19 + 1) % 20 = 0.
        while (m_nBufferCount > 0 && m_pBuffers[m_nExpected].bDone.load()) {
            TakeBackBuffer(m_nExpected);
            if (m_bWriteFailed) {
                break;
            }
            m_nExpected = (m_nExpected + 1) % m_nBufferCount;
        }
    }
}

void CWaveRecorder::TakeBackBuffer(int index)
{
    WaveBuffer& b = m_pBuffers[index];
    const int result = WaveInUnprepareHeader(m_hWaveIn, &b.header);
    if (result != WAVE_OK) {
        TraceWaveError("waveInUnprepareHeader", result);
    }
    b.bFree = 1;
    b.bDone = 0;

    // Counts buffers not yet taken back, finished ones included: from 20 it goes to 19 here and
    // back to 20 in AddBuffer below.
    --m_nQueued;
    if (m_nQueued == 0 && m_bActive) {
        ++m_dwUnderruns;
        // In levels-only mode the name is empty and nothing is traced.
        if (m_szFileName[0] != 0) {
            uint32_t posMs = 0;
            GetFilePositionMs(&posMs);
            Trace(false, "Underrun %u : Fichier %s, pos=%lu ms\n", m_dwUnderruns, m_szFileName,
                  static_cast<unsigned long>(posMs));
        }
    }

    // Never reads past the block, whatever count the device reports.
    const uint32_t n = std::min(b.header.dwBytesRecorded, m_dwBufferBytes);
    if (n > 0 && m_bKeep) {
        if (m_nMode == kRecorderFile) {
            AppendToFile(b.pData.get(), n);
            // Leaves without measuring or queueing again; the flag also stops RecorderThread from
            // taking back further buffers.
            if (m_bWriteFailed) {
                return;
            }
        } else if (m_nMode == kRecorderRam && m_pRam != nullptr) {
            // All or nothing: a block that does not fit is dropped whole.
            {
                std::scoped_lock ramLock(m_pRam->m_cs);
                m_pRam->m_pFifo->Write(b.pData.get(), n);
            }
            m_pRam->NoteWritten();
        }
    }

    // Runs whether or not data is kept. With n = 0 the channels read as the floor.
    MeasureLevels(b.pData.get(), n, m_Format.pcm, m_fFloorDb, m_pCurrentDb.get());
    bool saturated = false;
    for (uint32_t c = 0; c < m_dwChannels; ++c) {
        m_pPeakDb[c] = std::max(m_pPeakDb[c], m_pCurrentDb[c]);
        // 0 dB is a peak of 1.0, since 10 ln(1) = 0.
        saturated = saturated || m_pCurrentDb[c] >= 0.0f;
    }
    if (saturated && m_bSaturationTrace) {
        uint32_t posMs = 0;
        GetFilePositionMs(&posMs);
        char clock[kClockTextSize];
        FormatClockMs(posMs, clock, sizeof clock, 1);
        Trace(false, "Saturation détectée : Fichier %s, pos=%s (%lu ms)\n", m_szFileName, clock,
              static_cast<unsigned long>(posMs));
    }

    // Old sound is wiped before the device gets the block again.
    ClearBuffer(index);
    if (m_bActive) {
        AddBuffer(index);
    }
}

void CWaveRecorder::ClearBuffer(int index)
{
    std::memset(m_pBuffers[index].pData.get(), 0, m_dwBufferBytes);
}

// Writes one block, then splits if the limit is reached. The test comes after the write, so a
// block is never cut in two and a file may pass the limit by less than one block: with blocks of
// 35280 bytes and a limit of 1000000000, the 28345th block ends the file at 1000011600 bytes.
void CWaveRecorder::AppendToFile(const char* data, uint32_t n)
{
    if (!m_fd.IsValid()) {
        return; // a split whose new file failed: the rest is not written
    }
    if (!WriteAll(m_fd.Get(), data, n)) {
        ShowBox("Erreur écriture\nLe disque est peut-etre plein\nEnregistrement arreté");
        m_bWriteFailed = true;
        return;
    }
    m_dwFileDataBytes += n;
    // Runs on across splits, while m_dwFileDataBytes starts again with each file.
    m_dwOctetsEnregistres += n;
    if (m_dwFileDataBytes >= m_dwSplitBytes) {
        CloseFile();
        if (!NewFile()) {
            // For a new file that was created but could not take its header. With no valid
            // descriptor, later blocks are then skipped at the top of this method.
            CloseFile();
        }
    }
    if (m_fd.IsValid()) {
        // Keeps the file a valid WAVE file after every buffer.
        const off_t here = ::lseek(m_fd.Get(), 0, SEEK_CUR);
        // This leaves the file offset inside the header, so the saved position is restored
        // afterwards; otherwise the next block would overwrite the start of the sound.
        UpdateWavHeader(m_fd.Get(), m_dwFileDataBytes);
        ::lseek(m_fd.Get(), here, SEEK_SET);
    }
}

// The first file gets the name as given, later ones a number: "folder/take.wav", then
// "folder/take_01.wav". A dot in the folder part does not count as an extension, so "rec.d/show"
// becomes "rec.d/show_01".
bool CWaveRecorder::NewFile()
{
    std::scoped_lock lock(m_cs);
    if (m_dwFileSequence == 0) {
        std::snprintf(m_szFileName, sizeof m_szFileName, "%s", m_szBaseFileName);
    } else {
        // folder/name.ext -> folder/name_NN.ext (the extension from the last
        // dot of the file part).
        const char* base = m_szBaseFileName;
        const char* slash = std::strrchr(base, '/');
        const char* filePart = slash ? slash + 1 : base;
        const char* dot = std::strrchr(filePart, '.');
        const size_t stemLen = dot ? static_cast<size_t>(dot - base) : std::strlen(base);
        const int written = std::snprintf(m_szFileName, sizeof m_szFileName, "%.*s_%02u%s",
                                          static_cast<int>(stemLen), base, m_dwFileSequence, dot ? dot : "");
        if (written < 0 || static_cast<size_t>(written) >= sizeof m_szFileName) {
            // A name that does not fit is not cut into another file's name.
            Trace(false, "Nom de fichier trop long : %s\n", m_szBaseFileName);
            m_szFileName[0] = 0;
            ++m_dwFileSequence;
            return false;
        }
    }
    ++m_dwFileSequence;

    // The read-only attribute of a finished recording protects it: such a
    // file is not reused, even by a process that may write anything.
    struct stat st
    {
    };
    if (::stat(m_szFileName, &st) == 0 && (st.st_mode & 0222) == 0) {
        return false;
    }
    // The mode 0444 applies to a file created here and does not limit this descriptor, which can
    // still write. An existing writable file is emptied and keeps its own mode.
    m_fd.Reset(::open(m_szFileName, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0444));
    if (!m_fd.IsValid()) {
        return false;
    }
    // Reset only once the new file is open; the CloseFile before a split still needed the old
    // count.
    m_dwFileDataBytes = 0;

    // Zero sizes until the first update.
    const WaveFileHeader h = MakeWaveFileHeader(PcmOf(m_Format), 0, 0);
    return WriteAll(m_fd.Get(), h.data(), h.size());
}

// Patches the two size fields in place and moves the file offset. A field is written only when its
// seek succeeded, so that its 4 bytes cannot land in the sound.
bool CWaveRecorder::UpdateWavHeader(int fd, uint32_t dataBytes)
{
    std::scoped_lock lock(m_cs);
    if (fd < 0) {
        return false;
    }
    struct stat st
    {
    };
    const uint32_t length = ::fstat(fd, &st) == 0 ? static_cast<uint32_t>(st.st_size) : 0;
    unsigned char v[4];
    if (::lseek(fd, kWaveRiffSizeOffset, SEEK_SET) == off_t(kWaveRiffSizeOffset)) {
        // The RIFF size leaves out the 8 bytes of the tag and the field itself: a file of 1000044
        // bytes stores 1000036.
        PutLE32(v, length - 8);
        WriteAll(fd, v, 4);
    }
    if (::lseek(fd, kWaveDataSizeOffset, SEEK_SET) == off_t(kWaveDataSizeOffset)) {
        PutLE32(v, dataBytes);
        WriteAll(fd, v, 4);
    }
    return true;
}

bool CWaveRecorder::GetLevels(float* current, float* peak)
{
    std::scoped_lock lock(m_cs);
    // Without a device the current levels drop to the floor, while the peaks hold until
    // ResetPeaks, which Prepare also calls.
    if (m_hWaveIn == nullptr) {
        for (uint32_t c = 0; c < m_dwChannels; ++c) {
            m_pCurrentDb[c] = m_fFloorDb;
        }
    }
    for (uint32_t c = 0; c < m_dwChannels; ++c) {
        if (current) {
            current[c] = m_pCurrentDb[c];
        }
        if (peak) {
            peak[c] = m_pPeakDb[c];
        }
    }
    return true;
}

bool CWaveRecorder::ResetPeaks()
{
    std::scoped_lock lock(m_cs);
    for (uint32_t c = 0; c < m_dwChannels; ++c) {
        m_pPeakDb[c] = m_fFloorDb;
    }
    return true;
}

// Time within the current file, so it starts again at a split. In the RAM and levels-only modes no
// file bytes are counted and it stays 0.
bool CWaveRecorder::GetFilePositionMs(uint32_t* ms)
{
    std::scoped_lock lock(m_cs);
    if (m_hWaveIn == nullptr) {
        if (ms) {
            *ms = 0;
        }
        return false;
    }
    if (ms) {
        *ms = BytesToMs(m_Format.pcm, m_dwFileDataBytes);
    }
    return true;
}

// Total time over all files of one opening. Each call removes at most one wrap, so it must be
// called before the counter can reach 4 GiB. When no device is open, ms is left untouched.
bool CWaveRecorder::GetRecordedMs(uint32_t* ms)
{
    std::scoped_lock lock(m_cs);
    if (m_hWaveIn == nullptr) {
        return false;
    }
    if (m_dwOctetsEnregistres >= kWrapBytes) {
        ++m_wWrapCount;
        Trace(true, "m_dwOctetsEnregistres=%lu => EFFECTUE %u TOURS DE COMPTEURS !!!\n",
              static_cast<unsigned long>(m_dwOctetsEnregistres), static_cast<unsigned>(m_wWrapCount));
        m_dwOctetsEnregistres -= kWrapBytes;
    }
    // With one wrap of 12173943 ms and 176400 bytes left at 176400 bytes a second, this gives 1000
    // + 12173943 = 12174943 ms.
    if (ms) {
        *ms = BytesToMs(m_Format.pcm, m_dwOctetsEnregistres) + m_wWrapCount * m_dwMsPerWrap;
    }
    return true;
}

// Gives "RAM" in RAM mode and an empty string in levels-only mode.
void CWaveRecorder::GetFileName(char* out)
{
    std::scoped_lock lock(m_cs);
    if (out) {
        std::snprintf(out, kPathSize, "%s", m_szFileName);
    }
}

bool CWaveRecorder::IsOpen()
{
    std::scoped_lock lock(m_cs);
    return m_hWaveIn != nullptr;
}

void CWaveRecorder::GetBufferStats(uint32_t* count, uint32_t* queued, uint32_t* underruns)
{
    std::scoped_lock lock(m_cs);
    if (count) {
        *count = kBufferCount;
    }
    if (queued) {
        *queued = static_cast<uint32_t>(std::max(m_nQueued, 0));
    }
    if (underruns) {
        *underruns = m_dwUnderruns;
    }
}

// Looked at after each written block, so a file already beyond the new limit is split after its
// next block.
void CWaveRecorder::SetFileSplitBytes(uint32_t bytes)
{
    std::scoped_lock lock(m_cs);
    m_dwSplitBytes = bytes;
}
