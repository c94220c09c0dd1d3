#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

// The result of reading a picture's EXIF block: the Orientation tag, 1 to 8,
// or 0 when the file gives none or an invalid one. The caller zeroes it; the
// reader writes only what it finds.
struct ExifImageInfo
{
    int orientation = 0;
};

// Walks the segments of a JPEG file up to the start of scan, finds the EXIF
// block and records its Orientation tag. Every read is bounded by the segment
// it belongs to, so damaged or hostile files only end the walk early.
class CExifReader
{
public:
    static constexpr int kMaxSections = 20;
    // Directories nested deeper than this (sub-directories and next-directory
    // links together) are not entered.
    static constexpr int kMaxDirDepth = 8;

    explicit CExifReader(ExifImageInfo* info);
    ~CExifReader();
    CExifReader(const CExifReader&) = delete;
    CExifReader& operator=(const CExifReader&) = delete;

    // Reads from the start of file; true when the start of scan was reached.
    // The orientation found so far stays in the record whatever the answer.
    bool ReadJpegSections(FILE* file);
    bool ProcessExif(const unsigned char* contents, unsigned length);
    bool ProcessExifDir(unsigned directory, const unsigned char* block, unsigned blockLength);

    const ExifImageInfo* Info() const { return m_pInfo; }
    int HeldSections() const { return m_nSections; }

private:
    struct Section
    {
        std::vector<unsigned char> data; // the two length bytes, then the contents
        int marker = 0;
        unsigned length = 0;
    };

    bool WalkDir(unsigned directory, const unsigned char* block, unsigned blockLength, int depth);
    unsigned Get16(const unsigned char* p) const;
    uint32_t Get32(const unsigned char* p) const;
    double ValueAsNumber(int type, const unsigned char* value) const;

    ExifImageInfo* m_pInfo;
    std::unique_ptr<ExifImageInfo> m_pOwnInfo;
    int32_t m_bMotorola = 0;
    Section m_Sections[kMaxSections];
    int m_nSections = 0;
    // Directories being walked, outermost first: a link back into one of them
    // is passed over.
    unsigned m_DirStack[kMaxDirDepth] = {};
    int m_nDirDepth = 0;
};

// The orientation of a file by path (0 when it cannot be opened, is not a
// regular file or has none).
int ReadExifOrientation(const char* path);
// The orientation of a file's bytes already read.
int ReadExifOrientation(const void* data, size_t size);
