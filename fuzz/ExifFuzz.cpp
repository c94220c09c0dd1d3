// Drives the EXIF orientation reader over arbitrary bytes: as a whole file
// and as the contents of one EXIF segment.
#include "visual/CExifReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0) {
        FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
        if (file) {
            ExifImageInfo info{};
            {
                CExifReader reader(&info);
                (void)reader.ReadJpegSections(file);
            }
            std::fclose(file);
            if (info.orientation < 0 || info.orientation > 8) {
                __builtin_trap();
            }
        }
    }
    // The same bytes behind an "Exif" header, in a buffer of exactly their size.
    std::vector<unsigned char> block(size + 6);
    const unsigned char head[6] = {'E', 'x', 'i', 'f', 0, 0};
    std::copy(head, head + 6, block.begin());
    std::copy(data, data + size, block.begin() + 6);
    CExifReader reader(nullptr);
    (void)reader.ProcessExif(block.data(), static_cast<unsigned>(block.size()));
    return 0;
}
