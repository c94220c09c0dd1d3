/*
 * Walks RIFF chunks by file offset and reads their data through one cursor. ChildAt decodes a
 * header using the positioned ReadAt, so a search leaves m_qwPos alone until it succeeds; FindRiff
 * and FindChunk then set it to the data they found, ready for Read. ReadWaveFormat chains these
 * calls: form first, then its "fmt " child, then the format record. A file must be open before any
 * search can succeed.
 */
#include "audio/CRiffFile.h"

#include "platform/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Assembling the value byte by byte makes the result independent of host byte order and of the
// pointer's alignment.
uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

CRiffFile::~CRiffFile()
{
    Close();
}

bool CRiffFile::Open(const char* path)
{
    Close();
    if (!path || !*path) {
        return false;
    }
    uint64_t size = 0;
    const int fd = OpenRegularFile(path, &size);
    if (fd < 0) {
        return false;
    }
    m_nFd.Reset(fd);
    m_qwSize = size;
    m_qwPos = 0;
    return true;
}

void CRiffFile::Close()
{
    m_nFd.Reset();
    m_qwSize = 0;
    m_qwPos = 0;
}

bool CRiffFile::ReadAt(uint64_t pos, void* buffer, uint32_t n)
{
    // Testing n against the remaining bytes, after pos is known to be within the file, keeps the
    // subtraction from wrapping and avoids an overflowing pos + n.
    if (!m_nFd.IsValid() || pos > m_qwSize || n > m_qwSize - pos) {
        return false;
    }
    auto* dst = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(m_nFd.Get(), dst + done, n - done, static_cast<off_t>(pos + done));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            return false;
        }
        done += static_cast<uint32_t>(r);
    }
    return true;
}

bool CRiffFile::ChildAt(uint64_t pos, uint64_t end, Chunk* out)
{
    if (pos + 8 > end) {
        return false;
    }
    uint8_t header[8];
    if (!ReadAt(pos, header, sizeof header)) {
        return false;
    }
    out->id = Le32(header);
    out->size = Le32(header + 4);
    out->dataPos = pos + 8;
    // The inner min stops the subtraction from wrapping when the data would start past the end.
    // With a stored size of 1000, data at 44 and a 500-byte file, inFile is 456.
    out->inFile =
        static_cast<uint32_t>(std::min<uint64_t>(out->size, m_qwSize - std::min(m_qwSize, out->dataPos)));
    return true;
}

bool CRiffFile::FindRiff(uint32_t formType, Chunk* out)
{
    Chunk c;
    // Each step advances by at least the 8 header bytes, so even zero-sized chunks cannot stall
    // the loop. Data at 20 with size 5 puts the next header at 26, after the pad byte.
    for (uint64_t pos = 0; ChildAt(pos, m_qwSize, &c); pos = c.dataPos + c.size + (c.size & 1u)) {
        uint8_t form[4];
        if (c.id == Fourcc("RIFF") && c.size >= 4 && ReadAt(c.dataPos, form, 4) && Le32(form) == formType) {
            out->id = c.id;
            // The form type counts as part of the stored size, so both sizes drop by 4 and the end
            // computed from dataPos + size stays the same.
            out->size = c.size - 4;
            out->dataPos = c.dataPos + 4;
            out->inFile = c.inFile >= 4 ? c.inFile - 4 : 0;
            m_qwPos = out->dataPos;
            return true;
        }
    }
    return false;
}

bool CRiffFile::FindChunk(const Chunk& parent, uint32_t id, Chunk* out)
{
    // The search stops at the parent's end or the file's, whichever comes first, so a chunk
    // following the parent is not taken for a child.
    const uint64_t end = std::min(parent.dataPos + parent.size, m_qwSize);
    Chunk c;
    for (uint64_t pos = parent.dataPos; ChildAt(pos, end, &c); pos = c.dataPos + c.size + (c.size & 1u)) {
        if (c.id == id) {
            *out = c;
            m_qwPos = c.dataPos;
            return true;
        }
    }
    return false;
}

int64_t CRiffFile::Read(void* buffer, uint32_t n)
{
    if (!m_nFd.IsValid()) {
        return -1;
    }
    auto* dst = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(m_nFd.Get(), dst + done, n - done, static_cast<off_t>(m_qwPos));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r < 0) {
            return -1;
        }
        // End of file is no error: the bytes gathered so far are returned, and callers must
        // compare the count with n.
        if (r == 0) {
            break;
        }
        done += static_cast<uint32_t>(r);
        m_qwPos += static_cast<uint64_t>(r);
    }
    return done;
}

bool CRiffFile::Seek(uint64_t pos)
{
    if (!m_nFd.IsValid()) {
        return false;
    }
    m_qwPos = pos;
    return true;
}

bool ReadWaveFormat(CRiffFile& file, CRiffFile::Chunk* wave, PCMWAVEFORMAT* format)
{
    CRiffFile::Chunk riff;
    CRiffFile::Chunk fmt;
    if (!file.FindRiff(CRiffFile::Fourcc("WAVE"), &riff) ||
        !file.FindChunk(riff, CRiffFile::Fourcc("fmt "), &fmt)) {
        return false;
    }
    // A chunk shorter than the 16-byte record cannot describe the format.
    if (fmt.size < sizeof(PCMWAVEFORMAT) || fmt.inFile < sizeof(PCMWAVEFORMAT)) {
        return false;
    }
    uint8_t raw[sizeof(PCMWAVEFORMAT)];
    // FindChunk left the cursor at the start of the "fmt " data, so no Seek is needed. The
    // caller's format and wave are written only once this read has succeeded.
    if (file.Read(raw, sizeof raw) != sizeof raw) {
        return false;
    }
    format->wFormatTag = static_cast<uint16_t>(raw[0] | raw[1] << 8);
    format->nChannels = static_cast<uint16_t>(raw[2] | raw[3] << 8);
    format->nSamplesPerSec = Le32(raw + 4);
    format->nAvgBytesPerSec = Le32(raw + 8);
    format->nBlockAlign = static_cast<uint16_t>(raw[12] | raw[13] << 8);
    format->wBitsPerSample = static_cast<uint16_t>(raw[14] | raw[15] << 8);
    if (wave) {
        *wave = riff;
    }
    return true;
}
