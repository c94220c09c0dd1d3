#include "audio/CMpegFile.h"

#include "audio/CByteStream.h"
#include "platform/Clock.h"
#include "platform/Paths.h"

#include <mpg123.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::once_flag s_decoderInit;

// What one feed of the decoder takes from a stream's buffer at most, and how
// many feeds one decode may take (a stream of garbage is scanned in bounded
// steps).
constexpr uint32_t kFeedBytes = 4096;
constexpr int kMaxFeedsPerFrame = 32;
// The opener's pause between two looks at a stream still without a frame.
constexpr uint32_t kOpenPollMs = 10;
// The reserve a stream builds before its sound is played.
constexpr uint32_t kStreamMarginSeconds = 2;

mpg123_ssize_t ReadThunk(void* user, void* buffer, size_t size)
{
    return CMpegFile::MpegReadCallback(user, buffer, size);
}

// The decoder gets a source it cannot seek, as a stream would be: it then
// reads forward only and never looks past what it decodes.
off_t SeekThunk(void*, off_t, int)
{
    errno = ESPIPE;
    return -1;
}

// All or nothing: end of file before n bytes counts as failure. pread leaves the descriptor's own
// offset alone, so the decoder still starts at byte 0 after the tags were inspected.
bool ReadAt(int fd, uint64_t pos, void* buffer, size_t n)
{
    auto* dst = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd, dst + done, n - done, static_cast<off_t>(pos + done));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            return false;
        }
        done += static_cast<size_t>(r);
    }
    return true;
}

// Each byte is widened before its shift, because a top byte of 0x80 or more shifted by 24 would
// overflow a signed int.
uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

void CMpegFile::DecoderDeleter::operator()(mpg123_handle_struct* h) const
{
    mpg123_delete(h);
}

CMpegFile::CMpegFile() : m_pRing(std::make_unique<uint8_t[]>(kRingBytes))
{
    std::call_once(s_decoderInit, [] { mpg123_init(); });
    int err = MPG123_OK;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    if (!mh) {
        return;
    }
    m_pDecoder.reset(mh);
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_FORCE_STEREO | MPG123_QUIET, 0.0);
    // Gapless decoding may hold back the first frames' samples; a frame
    // without bytes reads here as the end of the data.
    mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
    mpg123_format_none(mh);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i) {
        mpg123_format(mh, rates[i], MPG123_STEREO, MPG123_ENC_SIGNED_16);
    }
    if (mpg123_replace_reader_handle(mh, ReadThunk, SeekThunk, nullptr) != MPG123_OK) {
        m_pDecoder.reset();
        return;
    }
    // The decoder writes into a block of ours, or straight into a reader's
    // buffer when a whole frame fits there.
    m_dwOutBlock = static_cast<uint32_t>(std::max<size_t>(mpg123_outblock(mh), kMaxFrameBytes));
    m_pOutBlock = std::make_unique<uint8_t[]>(m_dwOutBlock);
    DecodeInto(nullptr, 0);
}

void CMpegFile::DecodeInto(uint8_t* out, size_t size)
{
    uint8_t* target = out ? out : m_pOutBlock.get();
    if (target == m_pDecodeTarget || !m_pDecoder) {
        return;
    }
    if (mpg123_replace_buffer(m_pDecoder.get(), target, out ? size : m_dwOutBlock) == MPG123_OK) {
        m_pDecodeTarget = target;
    }
}

CMpegFile::~CMpegFile()
{
    CloseSource();
}

ptrdiff_t CMpegFile::MpegReadCallback(void* user, void* buffer, size_t size)
{
    auto* self = static_cast<CMpegFile*>(user);
    if (!self || !self->m_nFd.IsValid()) {
        return -1;
    }
    for (;;) {
        const ssize_t r = ::read(self->m_nFd.Get(), buffer, size);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        return r;
    }
}

// Counts the bytes at both ends of the file that hold tags rather than audio, so that they do not
// lengthen the estimate.
uint64_t CMpegFile::TagBytes(int fd, uint64_t fileSize)
{
    uint64_t head = 0;
    uint8_t id3[10];
    if (fileSize >= sizeof id3 && ReadAt(fd, 0, id3, sizeof id3) && std::memcmp(id3, "ID3", 3) == 0 &&
        id3[3] != 0xFF && id3[4] != 0xFF && (id3[6] | id3[7] | id3[8] | id3[9]) < 0x80) {
        // Each size byte carries seven bits: 0, 0, 2, 1 gives 2 * 128 + 1 = 257. With the 10-byte
        // header the tag takes 267 bytes, or 277 when the flag announces a footer.
        const uint64_t body =
            uint64_t(id3[6]) << 21 | uint64_t(id3[7]) << 14 | uint64_t(id3[8]) << 7 | id3[9];
        head = std::min(fileSize, 10 + body + ((id3[5] & 0x10) ? 10 : 0));
    }

    uint64_t end = fileSize;
    uint8_t tag[3];
    // Trailing tags are peeled off from the very end inwards, so this one has to go before the APE
    // footer can be looked for. Requiring room after head keeps a tag from being counted twice.
    if (end >= head + 128 && ReadAt(fd, end - 128, tag, sizeof tag) && std::memcmp(tag, "TAG", 3) == 0) {
        end -= 128;
    }
    uint8_t ape[32];
    if (end >= head + sizeof ape && ReadAt(fd, end - sizeof ape, ape, sizeof ape) &&
        std::memcmp(ape, "APETAGEX", 8) == 0) {
        // The size counts the items and this footer; a header is extra.
        uint64_t size = Le32(ape + 12);
        if (Le32(ape + 20) & 0x80000000u) {
            size += 32;
        }
        // A size smaller than the footer or reaching into the leading tag is taken as damaged and
        // ignored.
        if (size >= sizeof ape && size <= end - head) {
            end -= size;
        }
    }
    // With a 267-byte leading tag, a 128-byte trailing one and an APE tag of 200 + 32 bytes, the
    // result is 627.
    return head + (fileSize - end);
}

// Extrapolates from the frames decoded so far, in whole seconds. For 4170000 audio bytes, frames
// averaging 417 bytes, 1152 samples each and 44100 Hz: 10000 frames, 11520000 samples, 261
// seconds, 261000 ms. Without frames or a rate the result is 0; too large a result is capped at
// the 32-bit maximum.
uint32_t CMpegFile::EstimateLengthMs(uint64_t audioBytes, uint64_t frameBytesTotal, uint64_t frames,
                                     int layer, bool mpeg1, uint32_t rateHz)
{
    if (frames == 0 || rateHz == 0) {
        return 0;
    }
    const uint64_t averageFrame = frameBytesTotal / frames;
    if (averageFrame == 0) {
        return 0;
    }
    const uint64_t fileFrames = audioBytes / averageFrame;
    uint64_t samplesPerFrame = 1152;
    if (layer == 1) {
        samplesPerFrame = 384;
    } else if (layer == 3 && !mpeg1) {
        samplesPerFrame = 576;
    }
    constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
    // Tested by division, since the product below could itself wrap around.
    if (fileFrames > (std::numeric_limits<uint64_t>::max() - rateHz) / samplesPerFrame) {
        return static_cast<uint32_t>(kMax);
    }
    const uint64_t seconds = (fileFrames * samplesPerFrame + rateHz / 2) / rateHz;
    return static_cast<uint32_t>(seconds > kMax / 1000 ? kMax : seconds * 1000);
}

bool CMpegFile::OpenSource(const char* name)
{
    CloseSource();
    m_dwReadPos = m_dwFill = 0;
    m_qwFileLength = m_qwAudioBytes = 0;
    m_qwFrames = m_qwFrameBytes = 0;
    m_nLayer = 0;
    m_bMpeg1 = true;
    m_nRate = 0;
    m_nLastFrameSize = 0;
    m_nBitrateKbps = 0;
    if (!m_pDecoder || !name) {
        return false;
    }
    if (std::strncmp(name, "http", 4) == 0) {
        // Streams are fetched by the installed factory; without one, an
        // http source cannot be opened.
        CByteStreamFactory* factory = GetByteStreamFactory();
        if (!factory) {
            return false;
        }
        m_pStream = factory->OpenStream(name);
        if (!m_pStream) {
            return false;
        }
        if (mpg123_open_feed(m_pDecoder.get()) != MPG123_OK) {
            CloseSource();
            return false;
        }
        return true;
    }
    uint64_t size = 0;
    const int fd = OpenRegularFile(name, &size);
    if (fd < 0) {
        return false;
    }
    m_nFd.Reset(fd);
    m_qwFileLength = size;
    m_qwAudioBytes = m_qwFileLength - std::min(m_qwFileLength, TagBytes(fd, m_qwFileLength));
    if (mpg123_open_handle(m_pDecoder.get(), this) != MPG123_OK) {
        CloseSource();
        return false;
    }
    return true;
}

void CMpegFile::CloseSource()
{
    if (m_pDecoder) {
        mpg123_close(m_pDecoder.get());
    }
    m_nFd.Reset();
    if (m_pStream) {
        m_pStream->Stop();
    }
    m_pStream.reset();
}

int CMpegFile::DecodeFromSource(unsigned char** audio, size_t* bytes)
{
    off_t frameNum = 0;
    int r = mpg123_decode_frame(m_pDecoder.get(), &frameNum, audio, bytes);
    if (!m_pStream) {
        return r;
    }
    uint8_t chunk[kFeedBytes];
    for (int feeds = 0; r == MPG123_NEED_MORE && feeds < kMaxFeedsPerFrame; ++feeds) {
        const uint32_t got = m_pStream->ReadAvailable(chunk, sizeof chunk);
        if (got == 0 || mpg123_feed(m_pDecoder.get(), chunk, got) != MPG123_OK) {
            break;
        }
        r = mpg123_decode_frame(m_pDecoder.get(), &frameNum, audio, bytes);
    }
    return r;
}

uint32_t CMpegFile::DecodeFrame(bool keep, uint8_t* direct)
{
    DecodeInto(direct, m_dwOutBlock);
    // A format change announces itself without samples; the frame follows.
    for (int attempt = 0; attempt < 4; ++attempt) {
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const int r = DecodeFromSource(&audio, &bytes);
        if (r == MPG123_NEW_FORMAT && bytes == 0) {
            continue;
        }
        if ((r != MPG123_OK && r != MPG123_NEW_FORMAT) || bytes == 0 || !audio) {
            return 0;
        }
        if (m_pStream) {
            m_pStream->NoteAudioDecoded();
        }
        mpg123_frameinfo2 info{};
        if (mpg123_info2(m_pDecoder.get(), &info) == MPG123_OK) {
            m_nRate = info.rate;
            m_nLayer = info.layer;
            m_bMpeg1 = info.version == MPG123_1_0;
            m_nLastFrameSize = info.framesize;
            m_nBitrateKbps = info.bitrate;
            m_qwFrames += 1;
            m_qwFrameBytes += static_cast<uint64_t>(std::max(info.framesize, 0));
        }
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(bytes, kRingBytes));
        if (direct) {
            if (audio != direct) {
                std::memmove(direct, audio, std::min<size_t>(n, m_dwOutBlock));
            }
            return std::min(n, m_dwOutBlock);
        }
        if (keep && n <= kRingBytes - m_dwFill) {
            const uint32_t w = (m_dwReadPos + m_dwFill) % kRingBytes;
            const uint32_t first = std::min(n, kRingBytes - w);
            std::memcpy(m_pRing.get() + w, audio, first);
            std::memcpy(m_pRing.get(), audio + first, n - first);
            m_dwFill += n;
        }
        return n;
    }
    return 0;
}

// The rate is 0 until a frame has been decoded.
PCMWAVEFORMAT CMpegFile::MakeFormat() const
{
    PCMWAVEFORMAT f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 4;
    f.nSamplesPerSec = static_cast<uint32_t>(std::max(m_nRate, 0L));
    f.nAvgBytesPerSec = 4 * f.nSamplesPerSec;
    return f;
}

bool CMpegFile::Open(const char* name, int32_t startMs, int32_t endMs, PCMWAVEFORMAT* outFormat)
{
    m_bOpen = false;
    CopyText(m_szName, sizeof m_szName, name);
    m_nStartMs = startMs;
    m_nEndMs = endMs;
    // One stream per source: a second one is refused, not swapped in.
    if (m_pStream || !OpenSource(name)) {
        return false;
    }
    m_bAbort = false;
    bool lost = false;
    if (m_pStream) {
        // The first frame within the stream's time limit, counted from the
        // start (a trickle of bytes does not extend it); an ended transfer,
        // a stop or an abort ends the wait at once.
        const uint64_t deadline = GetTickCount64() + m_pStream->GetOpenTimeoutMs();
        for (;;) {
            if (DecodeFrame(true) > 0) {
                m_bOpen = true;
                // Two seconds of the stream at its bitrate (128 kbit/s when
                // the frame does not say).
                const uint32_t kbps = m_nBitrateKbps > 0 ? static_cast<uint32_t>(m_nBitrateKbps) : 128;
                m_pStream->SetMargin(kbps * 125 * kStreamMarginSeconds);
                break;
            }
            if (m_bAbort || m_pStream->IsEnded() || GetTickCount64() >= deadline) {
                lost = true;
                break;
            }
            Sleep(kOpenPollMs);
        }
    } else {
        for (int i = 0; i < 10; ++i) {
            if (DecodeFrame(true) > 0) {
                m_bOpen = true;
                break;
            }
        }
    }
    m_Format = MakeFormat();
    if (outFormat) {
        *outFormat = m_Format;
    }
    // A stream without a first frame fails; a file that holds no MPEG audio
    // still opens, but nothing can be read.
    if (lost) {
        CloseSource();
        return false;
    }
    return true;
}

bool CMpegFile::Close()
{
    m_bOpen = false;
    CloseSource();
    m_dwReadPos = m_dwFill = 0;
    return true;
}

bool CMpegFile::Abort()
{
    m_bAbort = true;
    return true;
}

bool CMpegFile::Read(void* buffer, uint32_t n, int32_t* outCount)
{
    if (!m_bOpen) {
        return false;
    }
    // Above this a request would wait for frames the ring cannot take.
    const uint32_t want = buffer ? std::min(n, kMaxReadBytes) : 0;
    m_bLastReadHeldBack = m_pStream && want > 0 && m_pStream->IsHoldingBack();
    if (m_bLastReadHeldBack) {
        // Silence while the stream builds its reserve; nothing is decoded.
        std::memset(buffer, 0, want);
        if (outCount) {
            *outCount = static_cast<int32_t>(want);
        }
        return true;
    }
    auto* dst = static_cast<uint8_t*>(buffer);
    // What an earlier frame left over comes first.
    const uint32_t take = std::min(m_dwFill, want);
    const uint32_t first = std::min(take, kRingBytes - m_dwReadPos);
    if (take > 0) {
        std::memcpy(dst, m_pRing.get() + m_dwReadPos, first);
        std::memcpy(dst + first, m_pRing.get(), take - first);
    }
    m_dwReadPos = (m_dwReadPos + take) % kRingBytes;
    m_dwFill -= take;
    uint32_t done = take;
    // Then whole frames straight into the caller's buffer while one fits,
    // and the last through the ring, whose rest waits for the next read.
    while (done < want) {
        if (want - done >= m_dwOutBlock) {
            const uint32_t got = DecodeFrame(true, dst + done);
            if (got == 0) {
                break;
            }
            done += got;
            continue;
        }
        if (DecodeFrame(true) == 0) {
            break;
        }
        const uint32_t more = std::min(m_dwFill, want - done);
        const uint32_t head = std::min(more, kRingBytes - m_dwReadPos);
        std::memcpy(dst + done, m_pRing.get() + m_dwReadPos, head);
        std::memcpy(dst + done + head, m_pRing.get(), more - head);
        m_dwReadPos = (m_dwReadPos + more) % kRingBytes;
        m_dwFill -= more;
        done += more;
    }
    // A stream that is only late gives silence for the rest: the mixing pass
    // never waits for the network, and the web radio's watch decides when a
    // stream has been silent too long. One that has ended gives nothing.
    if (m_pStream && done < want && !m_pStream->IsEnded()) {
        std::memset(dst + done, 0, want - done);
        done = want;
    }
    if (outCount) {
        *outCount = static_cast<int32_t>(done);
    }
    return done != 0;
}

bool CMpegFile::GetFormat(PCMWAVEFORMAT* outFormat)
{
    if (!m_bOpen || !outFormat) {
        return false;
    }
    *outFormat = m_Format;
    return true;
}

// Needs at least one decoded frame. The estimate can shift as more frames refine the average, and
// for a stream it comes out as 0.
bool CMpegFile::GetLength(uint32_t* outMs, const PCMWAVEFORMAT* format)
{
    const uint32_t rate = format ? format->nSamplesPerSec : static_cast<uint32_t>(std::max(m_nRate, 0L));
    if (!m_bOpen || m_nLastFrameSize == 0 || rate == 0) {
        return false;
    }
    if (outMs) {
        *outMs = EstimateLengthMs(m_qwAudioBytes, m_qwFrameBytes, m_qwFrames, m_nLayer, m_bMpeg1, rate);
    }
    return true;
}

bool CMpegFile::ProbeFormat(const char* name, PCMWAVEFORMAT* outFormat)
{
    // Probing shares the decoder, so it would spoil an open source.
    if (!name || !outFormat || m_bOpen || m_nFd.IsValid() || m_pStream) {
        return false;
    }
    if (!OpenSource(name)) {
        return false;
    }
    for (int i = 0; i < 10; ++i) {
        if (DecodeFrame(false) > 0) {
            break;
        }
    }
    *outFormat = MakeFormat();
    CloseSource();
    return true;
}
