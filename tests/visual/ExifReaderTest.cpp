#include "visual/CExifReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// A TIFF block in either byte order, built by hand.
struct Tiff
{
    bool motorola = false;
    Bytes b;

    void u16(unsigned v)
    {
        if (motorola) {
            b.push_back((v >> 8) & 0xFF);
            b.push_back(v & 0xFF);
        } else {
            b.push_back(v & 0xFF);
            b.push_back((v >> 8) & 0xFF);
        }
    }
    void u32(uint32_t v)
    {
        if (motorola) {
            u16(v >> 16);
            u16(v & 0xFFFF);
        } else {
            u16(v & 0xFFFF);
            u16(v >> 16);
        }
    }
    void header(uint32_t firstDir = 8)
    {
        b.push_back(motorola ? 'M' : 'I');
        b.push_back(motorola ? 'M' : 'I');
        u16(42);
        u32(firstDir);
    }
    void entry(unsigned tag, unsigned type, uint32_t count, uint32_t value)
    {
        u16(tag);
        u16(type);
        u32(count);
        u32(value);
    }
    // A SHORT value sits in the first two of the entry's four value bytes.
    void shortEntry(unsigned tag, unsigned v)
    {
        u16(tag);
        u16(3);
        u32(1);
        u16(v);
        u16(0);
    }
};

Bytes App1(const Bytes& tiff)
{
    Bytes contents = {'E', 'x', 'i', 'f', 0, 0};
    contents.insert(contents.end(), tiff.begin(), tiff.end());
    return contents;
}

void Segment(Bytes* jpeg, int marker, const Bytes& contents)
{
    const size_t length = contents.size() + 2;
    jpeg->push_back(0xFF);
    jpeg->push_back(static_cast<unsigned char>(marker));
    jpeg->push_back(static_cast<unsigned char>(length >> 8));
    jpeg->push_back(static_cast<unsigned char>(length & 0xFF));
    jpeg->insert(jpeg->end(), contents.begin(), contents.end());
}

Bytes Jpeg(const std::vector<std::pair<int, Bytes>>& segments, bool withScan = true)
{
    Bytes jpeg = {0xFF, 0xD8};
    for (const auto& [marker, contents] : segments) {
        Segment(&jpeg, marker, contents);
    }
    if (withScan) {
        Segment(&jpeg, 0xDA, {1, 2, 3});
        jpeg.insert(jpeg.end(), {0x11, 0x22, 0xFF, 0xD9});
    }
    return jpeg;
}

// IFD0 holding one entry, then the next-directory offset.
Tiff OneEntry(bool motorola, unsigned tag, unsigned type, uint32_t count, uint32_t value, uint32_t next = 0)
{
    Tiff t;
    t.motorola = motorola;
    t.header();
    t.u16(1);
    t.entry(tag, type, count, value);
    t.u32(next);
    return t;
}

Tiff OrientationShort(bool motorola, unsigned v)
{
    Tiff t;
    t.motorola = motorola;
    t.header();
    t.u16(1);
    t.shortEntry(274, v);
    t.u32(0);
    return t;
}

struct Result
{
    bool ok;
    int orientation;
};

Result Read(const Bytes& bytes)
{
    FILE* f = fmemopen(const_cast<unsigned char*>(bytes.data()), bytes.size(), "rb");
    EXPECT_NE(f, nullptr);
    ExifImageInfo info{};
    bool ok = false;
    {
        CExifReader reader(&info);
        ok = reader.ReadJpegSections(f);
    }
    std::fclose(f);
    return {ok, info.orientation};
}

uint32_t FloatBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

} // namespace

TEST(ExifReader, OrientationInBothByteOrdersAndOutOfRangeValues)
{
    struct Case
    {
        bool motorola;
        unsigned value;
        int expected;
    };
    for (const Case c : {Case{false, 6, 6}, Case{true, 6, 6}, Case{false, 8, 8}, Case{true, 1, 1},
                         Case{false, 9, 0}, Case{true, 0, 0}, Case{true, 0xFFFF, 0}}) {
        SCOPED_TRACE(testing::Message() << "motorola " << c.motorola << " value " << c.value);
        const Result r = Read(Jpeg({{0xE1, App1(OrientationShort(c.motorola, c.value).b)}}));
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.orientation, c.expected);
    }
}

TEST(ExifReader, OrientationAsEveryNumericType)
{
    // Values of 4 bytes or less sit in the entry; RATIONAL, SRATIONAL and
    // DOUBLE at offset 26, right after the directory.
    struct Case
    {
        const char* name;
        unsigned type;
        uint32_t inEntry;
        Bytes extra; // little-endian bytes at offset 26
        int expected;
    };
    auto le32 = [](uint32_t v) {
        return Bytes{static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                     static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    };
    auto cat = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    auto dbl = [](double d) {
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        Bytes out;
        for (int i = 0; i < 8; ++i) {
            out.push_back(static_cast<unsigned char>(bits >> (8 * i)));
        }
        return out;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<Case> cases = {
        {"BYTE", 1, 3, {}, 3},
        {"SBYTE -1", 6, 0xFF, {}, 0},
        {"SSHORT", 8, 5, {}, 5},
        {"LONG", 4, 7, {}, 7},
        {"SLONG -6", 9, uint32_t(-6), {}, 0},
        {"ASCII", 2, '6', {}, 0},
        {"UNDEFINED", 7, 6, {}, 0},
        {"FLOAT 6.7", 11, FloatBits(6.7f), {}, 6},
        {"FLOAT NaN", 11, FloatBits(nan), {}, 0},
        {"FLOAT inf", 11, FloatBits(inf), {}, 0},
        {"FLOAT -inf", 11, FloatBits(-inf), {}, 0},
        {"FLOAT 1e30", 11, FloatBits(1e30f), {}, 0},
        {"RATIONAL 12/2", 5, 26, cat(le32(12), le32(2)), 6},
        {"RATIONAL x/0", 5, 26, cat(le32(12), le32(0)), 0},
        {"SRATIONAL -12/-2", 10, 26, cat(le32(uint32_t(-12)), le32(uint32_t(-2))), 6},
        {"SRATIONAL INT_MIN/-1", 10, 26, cat(le32(0x80000000u), le32(uint32_t(-1))), 0},
        {"DOUBLE 3", 12, 26, dbl(3.0), 3},
        {"DOUBLE NaN", 12, 26, dbl(std::nan("")), 0},
        {"DOUBLE huge", 12, 26, dbl(1e300), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tiff t = OneEntry(false, 274, c.type, 1, c.inEntry);
        t.b.insert(t.b.end(), c.extra.begin(), c.extra.end());
        const Result r = Read(Jpeg({{0xE1, App1(t.b)}}));
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.orientation, c.expected);
    }
}

TEST(ExifReader, HeaderChecks)
{
    // First directory at 10: two spare bytes, then the directory.
    Tiff at10;
    at10.header(10);
    at10.u16(0);
    at10.u16(1);
    at10.shortEntry(274, 6);
    at10.u32(0);
    Result r = Read(Jpeg({{0xE1, App1(at10.b)}}));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.orientation, 6);

    Tiff at20;
    at20.header(20);
    at20.b.resize(20, 0);
    at20.u16(1);
    at20.shortEntry(274, 6);
    at20.u32(0);
    r = Read(Jpeg({{0xE1, App1(at20.b)}}));
    EXPECT_TRUE(r.ok); // the EXIF block fails, the file itself reaches its scan
    EXPECT_EQ(r.orientation, 0);

    // Bad byte order, bad magic number.
    Bytes badOrder = App1(OrientationShort(false, 6).b);
    badOrder[6] = 'X';
    EXPECT_EQ(Read(Jpeg({{0xE1, badOrder}})).orientation, 0);
    Bytes badMagic = App1(OrientationShort(false, 6).b);
    badMagic[8] = 43;
    EXPECT_EQ(Read(Jpeg({{0xE1, badMagic}})).orientation, 0);
}

TEST(ExifReader, ShortExifSegmentsAreNeverReadPastTheirEnd)
{
    // Each APP1 is cut after n bytes of contents. The section buffer is sized
    // to the segment, so an overread shows under the address sanitizer.
    const Bytes full = App1(OrientationShort(true, 6).b);
    for (size_t n = 4; n < 14; ++n) {
        SCOPED_TRACE(n);
        const Bytes cut(full.begin(), full.begin() + static_cast<long>(n));
        CExifReader reader(nullptr);
        EXPECT_FALSE(reader.ProcessExif(cut.data(), static_cast<unsigned>(cut.size())));
        const Result r = Read(Jpeg({{0xE1, cut}}));
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.orientation, 0);
    }
}

TEST(ExifReader, SegmentWalk)
{
    const Bytes exif6 = App1(OrientationShort(false, 6).b);

    // Not a JPEG at all.
    const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13};
    EXPECT_FALSE(Read(png).ok);
    EXPECT_EQ(Read(png).orientation, 0);
    EXPECT_FALSE(Read({}).ok);

    // Six 0xFF before a marker are fill bytes; a seventh fails.
    for (int fill : {6, 7}) {
        SCOPED_TRACE(fill);
        Bytes jpeg = {0xFF, 0xD8};
        jpeg.insert(jpeg.end(), static_cast<size_t>(fill - 1), 0xFF);
        Segment(&jpeg, 0xE1, exif6);
        Segment(&jpeg, 0xDA, {1});
        const Result r = Read(jpeg);
        EXPECT_EQ(r.ok, fill == 6);
        EXPECT_EQ(r.orientation, fill == 6 ? 6 : 0);
    }

    // Twenty held segments before the scan: false, the orientation stays.
    std::vector<std::pair<int, Bytes>> many = {{0xE1, exif6}};
    for (int i = 0; i < 19; ++i) {
        many.push_back({0xE2, {1, 2, 3}});
    }
    Result r = Read(Jpeg(many));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.orientation, 6);

    // APP0, non-EXIF APP1 and later comments are not held.
    std::vector<std::pair<int, Bytes>> free;
    for (int i = 0; i < 30; ++i) {
        free.push_back({0xE0, {'J', 'F', 'I', 'F', 0}});
        free.push_back({0xE1, {'h', 't', 't', 'p'}});
        free.push_back({0xFE, {'c'}});
    }
    free.push_back({0xE1, exif6});
    r = Read(Jpeg(free));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.orientation, 6);

    // End of image before the scan, a length below 2, a truncated segment.
    EXPECT_FALSE(Read(Bytes{0xFF, 0xD8, 0xFF, 0xD9, 0, 2}).ok);
    EXPECT_FALSE(Read(Bytes{0xFF, 0xD8, 0xFF, 0xE2, 0, 1}).ok);
    Bytes truncated = Jpeg({{0xE1, exif6}}, false);
    truncated.resize(truncated.size() - 3);
    r = Read(truncated);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.orientation, 0);
}

TEST(ExifReader, DirectoryWalkEndsOnLoopsDepthAndBadEntries)
{
    // IFD0 whose next-directory offset points back at itself.
    Result r = Read(Jpeg({{0xE1, App1(OneEntry(true, 274, 3, 1, 6u << 16, 8).b)}}));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.orientation, 6);

    // A long chain of EXIF sub-directories, each pointing at the next, the
    // last back at the first; the orientation is in the first.
    Tiff chain;
    chain.header();
    const unsigned dirSize = 2 + 2 * 12 + 4;
    const unsigned count = 200;
    for (unsigned i = 0; i < count; ++i) {
        const uint32_t self = 8 + i * dirSize;
        const uint32_t next = i + 1 < count ? self + dirSize : 8;
        chain.u16(2);
        chain.shortEntry(i == 0 ? 274 : 0x100, 8);
        chain.entry(34665, 4, 1, next);
        chain.u32(next);
    }
    r = Read(Jpeg({{0xE1, App1(chain.b)}}));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.orientation, 8);

    // A type-13 entry after the orientation: the walk fails, 6 stays.
    Tiff bad;
    bad.header();
    bad.u16(2);
    bad.shortEntry(274, 6);
    bad.entry(0x100, 13, 1, 0);
    bad.u32(0);
    CExifReader reader(nullptr);
    const Bytes contents = App1(bad.b);
    EXPECT_FALSE(reader.ProcessExif(contents.data(), static_cast<unsigned>(contents.size())));
    EXPECT_EQ(reader.Info()->orientation, 6);

    // Offsets out of the block: an entry count past the end, a value, a
    // sub-directory and a next directory pointing outside.
    struct Case
    {
        const char* name;
        Tiff tiff;
    };
    Tiff countPastEnd;
    countPastEnd.header();
    countPastEnd.u16(50);
    countPastEnd.shortEntry(274, 6);
    const std::vector<Case> outside = {
        {"entries past the end", countPastEnd},
        {"value past the end", OneEntry(false, 274, 12, 1, 0xFFFFFFF0u)},
        {"huge count", OneEntry(false, 274, 12, 0x40000000u, 8)},
        {"sub-directory outside", OneEntry(false, 40965, 4, 1, 4000)},
        {"next directory outside", OneEntry(false, 274, 3, 1, 6, 0xFFFFFFFFu)},
    };
    for (const Case& c : outside) {
        SCOPED_TRACE(c.name);
        CExifReader walker(nullptr);
        const Bytes block = App1(c.tiff.b);
        EXPECT_FALSE(walker.ProcessExif(block.data(), static_cast<unsigned>(block.size())));
    }
}
