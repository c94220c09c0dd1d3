/*
 * Extracts the orientation of a JPEG picture from a path or from bytes in memory. Both entry
 * points open a stream and hand it to a reader, which walks the segments, passes an EXIF block to
 * the directory walk and leaves the result in a record that outlives it. The byte order found at
 * the head of the block governs the later 16-bit and 32-bit reads, so it must be set before any
 * directory is read. A failure ends the current walk but does not erase an orientation already
 * recorded.
 */
#include "visual/CExifReader.h"

#include "platform/Paths.h"

#include <cmath>
#include <cstring>
#include <new>
#include <unistd.h>

namespace {

constexpr unsigned kTagOrientation = 274;
constexpr unsigned kTagExifDir = 34665;
constexpr unsigned kTagInteropDir = 40965;

// Sizes of the TIFF types 1 to 12, in bytes.
constexpr unsigned kTypeSize[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

// Stores v as an orientation: truncated toward zero, 1 to 8 or 0. Values that
// are not finite or too large for an int are 0 as well.
int OrientationFromNumber(double v)
{
    // The range is checked before the cast, because converting a NaN or an oversized double to int
    // is undefined. 8.9 gives 8, while 0.5 and 9.0 both give 0.
    if (!std::isfinite(v) || v < 1.0 || v >= 9.0) {
        return 0;
    }
    return static_cast<int>(v);
}

} // namespace

CExifReader::CExifReader(ExifImageInfo* info) : m_pInfo(info)
{
    // Without a caller's record the reader owns one, so the directory walk can write through
    // m_pInfo without testing it.
    if (!m_pInfo) {
        m_pOwnInfo = std::make_unique<ExifImageInfo>();
        m_pInfo = m_pOwnInfo.get();
    }
}

CExifReader::~CExifReader() = default;

unsigned CExifReader::Get16(const unsigned char* p) const
{
    // Tag 274 is 0x0112: it is stored as 01 12 in Motorola order and as 12 01 otherwise, and both
    // read as the same number here.
    return m_bMotorola ? (unsigned(p[0]) << 8) | p[1] : (unsigned(p[1]) << 8) | p[0];
}

uint32_t CExifReader::Get32(const unsigned char* p) const
{
    if (m_bMotorola) {
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    }
    return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

double CExifReader::ValueAsNumber(int type, const unsigned char* value) const
{
    switch (type) {
    case 1: // BYTE
        return value[0];
    case 6: // SBYTE
        return static_cast<int8_t>(value[0]);
    case 3: // SHORT
        return Get16(value);
    case 8: // SSHORT
        return static_cast<int16_t>(Get16(value));
    case 4: // LONG
        return Get32(value);
    case 9: // SLONG
        return static_cast<int32_t>(Get32(value));
    case 5: { // RATIONAL
        const uint32_t den = Get32(value + 4);
        // The division is made on integers, so 13/2 gives 6. A zero denominator gives 0, which
        // ends as "no orientation".
        return den == 0 ? 0.0 : double(Get32(value) / den);
    }
    case 10: { // SRATIONAL, in 64 bits so that INT_MIN / -1 stays defined
        const int64_t num = static_cast<int32_t>(Get32(value));
        const int64_t den = static_cast<int32_t>(Get32(value + 4));
        return den == 0 ? 0.0 : double(num / den);
    }
    case 11: { // FLOAT
        const uint32_t bits = Get32(value);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    case 12: { // DOUBLE
        // Get32 already orders the bytes within each half; what remains to choose is which half
        // comes first.
        const uint64_t hi = Get32(m_bMotorola ? value : value + 4);
        const uint64_t lo = Get32(m_bMotorola ? value + 4 : value);
        const uint64_t bits = (hi << 32) | lo;
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    default: // ASCII, UNDEFINED
        return 0.0;
    }
}

bool CExifReader::ReadJpegSections(FILE* file)
{
    if (!file || std::fseek(file, 0, SEEK_SET) != 0) {
        return false;
    }
    if (std::fgetc(file) != 0xFF || std::fgetc(file) != 0xD8) {
        return false;
    }
    // The limit counts sections kept, not segments read: dropped segments give their slot back and
    // do not bring the limit nearer.
    while (m_nSections < kMaxSections) {
        // One to six 0xFF bytes, then the marker; a seventh 0xFF in a row fails.
        int marker = 0;
        int fillBytes = 0;
        for (;;) {
            marker = std::fgetc(file);
            if (marker == EOF) {
                return false;
            }
            if (marker != 0xFF) {
                break;
            }
            if (++fillBytes == 7) {
                return false;
            }
        }
        const int hi = std::fgetc(file);
        const int lo = std::fgetc(file);
        if (hi == EOF || lo == EOF) {
            return false;
        }
        // Segment lengths are big-endian whatever the EXIF byte order, and include their own two
        // bytes: 00 10 means 16, so 14 bytes of contents follow. A length below 2 would make the
        // later subtraction wrap around.
        const unsigned length = unsigned(hi) * 256 + unsigned(lo);
        if (length < 2) {
            return false;
        }
        Section& section = m_Sections[m_nSections];
        try {
            section.data.assign(length, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        section.data[0] = static_cast<unsigned char>(hi);
        section.data[1] = static_cast<unsigned char>(lo);
        if (std::fread(section.data.data() + 2, 1, length - 2, file) != length - 2) {
            section.data.clear();
            return false;
        }
        section.marker = marker;
        section.length = length;
        // The section is counted before its marker is examined, so the cases below that discard it
        // must both clear its data and step the count back.
        ++m_nSections;

        const unsigned char* contents = section.data.data() + 2;
        const unsigned contentsLength = length - 2;
        switch (marker) {
        // Start of scan ends the walk, since the compressed data after it is not laid out as
        // segments with lengths.
        case 0xDA:
            return true;
        case 0xD9:
            return false;
        case 0xE1:
            // An EXIF segment is kept even when its contents prove invalid, and the walk goes on.
            // Any other 0xE1 segment is dropped, as 0xE0 segments are.
            if (contentsLength >= 4 && std::memcmp(contents, "Exif", 4) == 0) {
                (void)ProcessExif(contents, contentsLength);
                break;
            }
            [[fallthrough]];
        case 0xE0:
            section.data.clear();
            --m_nSections;
            break;
        case 0xFE: {
            bool earlier = false;
            // The bound leaves out the section just added, so only the first 0xFE segment is kept
            // and later ones are dropped.
            for (int i = 0; i + 1 < m_nSections; ++i) {
                earlier = earlier || m_Sections[i].marker == 0xFE;
            }
            if (earlier) {
                section.data.clear();
                --m_nSections;
            }
            break;
        }
        default:
            break;
        }
    }
    // Reached once kMaxSections sections are held without a start of scan among them.
    return false;
}

bool CExifReader::ProcessExif(const unsigned char* contents, unsigned length)
{
    // "Exif\0\0", the byte order, 42 and the first directory's offset: 14 bytes
    // must be there before any of them is looked at.
    if (!contents || length < 14 || std::memcmp(contents, "Exif\0\0", 6) != 0) {
        return false;
    }
    if (contents[6] == 'I' && contents[7] == 'I') {
        m_bMotorola = 0;
    } else if (contents[6] == 'M' && contents[7] == 'M') {
        m_bMotorola = 1;
    } else {
        return false;
    }
    // This number is read in the byte order just chosen, so a block whose mark does not match its
    // data is refused here.
    if (Get16(contents + 8) != 42) {
        return false;
    }
    const uint32_t first = Get32(contents + 10);
    if (first < 8 || first > 16) {
        return false;
    }
    m_nDirDepth = 0;
    // Directory offsets count from the byte-order mark, six bytes into the contents, hence the
    // shifted pointer and the shortened length.
    return ProcessExifDir(first, contents + 6, length - 6);
}

bool CExifReader::ProcessExifDir(unsigned directory, const unsigned char* block, unsigned blockLength)
{
    return WalkDir(directory, block, blockLength, 0);
}

// A directory is a two-byte entry count, entries of 12 bytes each, then an optional four-byte link
// to the next one. With 3 entries at offset 8, the entries end at 8 + 2 + 36 = 46 and the link
// takes bytes 46 to 49. False means damaged data; a directory passed over for its depth or for a
// loop gives true.
bool CExifReader::WalkDir(unsigned directory, const unsigned char* block, unsigned blockLength, int depth)
{
    // All sums are made in 64 bits: offsets come from the file.
    const uint64_t len = blockLength;
    if (uint64_t(directory) + 2 > len) {
        return false;
    }
    const unsigned entries = Get16(block + directory);
    const uint64_t entriesEnd = uint64_t(directory) + 2 + uint64_t(entries) * 12;
    if (entriesEnd > len) {
        return false;
    }
    // This also keeps m_DirStack within bounds, since each level of the recursion pushes one
    // offset.
    if (depth >= kMaxDirDepth) {
        return true;
    }
    for (int i = 0; i < m_nDirDepth; ++i) {
        if (m_DirStack[i] == directory) {
            return true;
        }
    }
    m_DirStack[m_nDirDepth++] = directory;
    // Takes the directory off the stack on every way out, including the early failures inside the
    // entry loop.
    struct Pop
    {
        int& depth;
        ~Pop() { --depth; }
    } pop{m_nDirDepth};

    for (unsigned e = 0; e < entries; ++e) {
        const unsigned char* entry = block + directory + 2 + uint64_t(e) * 12;
        const unsigned tag = Get16(entry);
        const unsigned type = Get16(entry + 2);
        const uint32_t count = Get32(entry + 4);
        if (type < 1 || type > 12) {
            return false;
        }
        const uint64_t size = uint64_t(count) * kTypeSize[type];
        const unsigned char* value = entry + 8;
        // Values of up to four bytes sit in the entry itself, such as one SHORT. Larger ones, such
        // as one RATIONAL of 8 bytes, are reached through an offset that must leave the whole
        // value inside the block.
        if (size > 4) {
            const uint32_t offset = Get32(entry + 8);
            if (uint64_t(offset) + size > len) {
                return false;
            }
            value = block + offset;
        }
        if (tag == kTagOrientation) {
            // A value shorter than its type (count 0) reads as the entry's own
            // four bytes, which are always there; larger types need their bytes.
            if (size >= kTypeSize[type] || kTypeSize[type] <= 4) {
                m_pInfo->orientation = OrientationFromNumber(ValueAsNumber(int(type), value));
            } else {
                m_pInfo->orientation = 0;
            }
        } else if (tag == kTagExifDir || tag == kTagInteropDir) {
            // The result of the nested walk is ignored, so a damaged sub-directory does not stop
            // the remaining entries. It writes to the same record: the last orientation met
            // stands.
            const uint32_t sub = Get32(entry + 8);
            if (sub >= len) {
                return false;
            }
            (void)WalkDir(sub, block, blockLength, depth + 1);
        }
    }
    // The link is read only if its four bytes are there; a block may end right after its entries.
    // Zero means no further directory.
    if (entriesEnd + 4 <= len) {
        const uint32_t next = Get32(block + entriesEnd);
        if (next != 0) {
            if (next >= len) {
                return false;
            }
            (void)WalkDir(next, block, blockLength, depth + 1);
        }
    }
    return true;
}

namespace {

int OrientationOf(FILE* file)
{
    if (!file) {
        return 0;
    }
    ExifImageInfo info{};
    {
        CExifReader reader(&info);
        (void)reader.ReadJpegSections(file);
    }
    // The stream is closed here on behalf of both callers, whatever the walk answered.
    std::fclose(file);
    return info.orientation;
}

} // namespace

int ReadExifOrientation(const char* path)
{
    const int fd = path ? OpenRegularFile(path, nullptr) : -1;
    // Once fdopen succeeds the stream owns the descriptor and fclose releases both. If it fails
    // the descriptor is still ours to close.
    FILE* file = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
    if (fd >= 0 && !file) {
        ::close(fd);
    }
    return OrientationOf(file);
}

int ReadExifOrientation(const void* data, size_t size)
{
    if (!data || size == 0) {
        return 0;
    }
    // The cast is only for fmemopen's signature: mode "rb" does not write to the bytes. They stay
    // the caller's, and a null stream is handled by OrientationOf.
    return OrientationOf(::fmemopen(const_cast<void*>(data), size, "rb"));
}
