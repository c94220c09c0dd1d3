/*
 * Draws random integers and moves whole text files between disk and memory. Reading turns CR LF
 * into LF and then decodes the user's text; writing turns LF back into CR LF and hands the bytes
 * to an atomic replace.
 */
#include "core/Helpers.h"

#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/Random.h"
#include "platform/TextFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int RandomUpTo(int n)
{
    if (n == 0) {
        return 0;
    }
    const float r = static_cast<float>(CrtRand());
    // Scaling by n + 1 and truncating lets n itself come out: with n = 9, a draw of 16384 gives
    // 0.5 * 10 = 5.
    return static_cast<int>(r * (1.0f / 32768.0f) * static_cast<float>(n + 1));
}

void SeedRandom()
{
    CrtSrand(GetTickCount());
}

char* ReadTextFile(const char* path)
{
    // A folder opens as a stream on Linux; it is not a text file.
    if (!path || DirectoryExists(path)) {
        return nullptr;
    }
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        return nullptr;
    }
    std::string bytes;
    char chunk[4096];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        bytes.append(chunk, got);
    }
    // A read error keeps what arrived before it.
    std::fclose(file);

    const std::string text = DecodeUserText(FromCrLf(bytes.data(), bytes.size()));
    // From malloc because the caller releases it with free(); an empty file gives "", not null.
    char* result = static_cast<char*>(std::malloc(text.size() + 1));
    if (!result) {
        return nullptr;
    }
    std::memcpy(result, text.data(), text.size());
    result[text.size()] = '\0';
    return result;
}

bool WriteTextFile(const char* path, const char* text)
{
    if (!path || !text) {
        return false;
    }
    const std::string data = ToCrLf(text);
    return WriteFileAtomic(path, data.data(), data.size());
}
