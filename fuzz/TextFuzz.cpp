// Drives the text reader over arbitrary bytes: what it gives is valid UTF-8
// with LF line ends; text written in text mode and read again is unchanged.
#include "core/Helpers.h"
#include "platform/TextFile.h"

#include "FuzzSupport.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool ValidUtf8(const std::string& s)
{
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t n = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + n >= s.size()) {
            return false; // cut short
        }
        for (size_t k = 1; k <= n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (d & 0x3F);
        }
        const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += n + 1;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::WriteFile("texte.txt", data, size);
    char* text = ReadTextFile(path.c_str());
    if (text) {
        const std::string read(text);
        std::free(text);
        fuzz::Check(ValidUtf8(read));
        // Valid UTF-8 without a NUL is kept as it is, CR LF aside.
        const std::string bytes(reinterpret_cast<const char*>(data), size);
        const std::string lf = FromCrLf(bytes.data(), bytes.size());
        if (ValidUtf8(bytes) && bytes.find('\0') == std::string::npos) {
            fuzz::Check(read == lf);
        }
        // Written in text mode and read back: the same text.
        if (read.find('\r') == std::string::npos) {
            fuzz::Check(WriteTextFile(path.c_str(), read.c_str()));
            char* again = ReadTextFile(path.c_str());
            fuzz::Check(again != nullptr);
            if (again) {
                fuzz::Check(read == again);
                std::free(again);
            }
        }
    }
    return 0;
}
