#pragma once
#include "platform/WaveFormat.h"
#include "platform/UniqueFd.h"

#include <cstdint>

// A RIFF file read chunk by chunk: a forward search of the chunks of one
// level, skipping the pad byte after a chunk of odd size. Chunk sizes are
// trusted only as far as the file reaches.
class CRiffFile
{
public:
    struct Chunk
    {
        uint32_t id = 0;      // four characters, first one in the low byte
        uint32_t size = 0;    // as stored
        uint64_t dataPos = 0; // file offset of the chunk's data
        uint32_t inFile = 0;  // bytes of the data present in the file
    };

    CRiffFile() = default;
    ~CRiffFile();
    CRiffFile(const CRiffFile&) = delete;
    CRiffFile& operator=(const CRiffFile&) = delete;

    [[nodiscard]] bool Open(const char* path);
    void Close();
    bool IsOpen() const { return m_nFd.IsValid(); }

    // The first top-level "RIFF" chunk of the given form type; its data (as
    // Chunk) starts after the form type.
    [[nodiscard]] bool FindRiff(uint32_t formType, Chunk* out);
    // The first chunk with that id among the children of parent.
    [[nodiscard]] bool FindChunk(const Chunk& parent, uint32_t id, Chunk* out);
    // Reads up to n bytes at the file position; -1 on error, 0 at the end.
    int64_t Read(void* buffer, uint32_t n);
    [[nodiscard]] bool Seek(uint64_t pos);

    static constexpr uint32_t Fourcc(const char (&s)[5])
    {
        return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
               uint32_t(uint8_t(s[3])) << 24;
    }

private:
    bool ReadAt(uint64_t pos, void* buffer, uint32_t n);
    bool ChildAt(uint64_t pos, uint64_t end, Chunk* out);

    UniqueFd m_nFd;
    uint64_t m_qwSize = 0;
    uint64_t m_qwPos = 0;
};

// Opens a WAVE file's "RIFF"/"WAVE" and reads the first 16 bytes of its
// "fmt " chunk; false when either chunk is missing or "fmt " is shorter than
// 16 bytes. wave receives the "WAVE" chunk when given.
[[nodiscard]] bool ReadWaveFormat(CRiffFile& file, CRiffFile::Chunk* wave, PCMWAVEFORMAT* format);
