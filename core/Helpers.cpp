/*
 * Draws random integers and moves user texts between disk and memory. ReadTextFile copies what
 * ReadUserText decodes, and ReadUserText hands the size of an oversized file to UserTextSizeOk,
 * which traces the refusal. Line ends are converted on the way in and out, so callers work with
 * LF.
 */
#include "core/Helpers.h"

#include "core/Trace.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/Random.h"
#include "platform/TextFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

int RandomUpTo(int n)
{
    if (n == 0) {
        return 0;
    }
    const float r = static_cast<float>(CrtRand());
    // With n = 9, a draw of 16384 gives 0.5 * 10 = 5 and a draw of 32767 gives 9.9997, cut to 9;
    // the n + 1 makes n itself reachable.
    return static_cast<int>(r * (1.0f / 32768.0f) * static_cast<float>(n + 1));
}

void SeedRandom()
{
    CrtSrand(GetTickCount());
}

bool UserTextSizeOk(const char* path, uint64_t sizeBytes)
{
    if (sizeBytes <= kMaxUserTextBytes) {
        return true;
    }
    // Once per path: the band comes back to the same file at every round.
    static std::mutex s_lock;
    static std::set<std::string> s_traced;
    const std::string name = path ? path : "";
    std::scoped_lock lock(s_lock);
    // Once 1000 distinct paths are held the set stops growing, and new oversized files are refused
    // without a trace.
    if (s_traced.size() < 1000 && s_traced.insert(name).second) {
        Trace(true, "Texte %s trop long (%llu octets, au plus %llu) : ignoré\n",
              name.c_str(), static_cast<unsigned long long>(sizeBytes),
              static_cast<unsigned long long>(kMaxUserTextBytes));
    }
    return false;
}

bool ReadUserText(const char* path, std::string* text)
{
    // Cleared first, so a false return leaves the text empty.
    text->clear();
    std::string bytes;
    uint64_t size = 0;
    switch (ReadRegularFile(path, kMaxUserTextBytes, &bytes, &size)) {
    case ReadFileResult::Ok:
    case ReadFileResult::ReadError: // what arrived before the error is kept
        break;
    case ReadFileResult::TooLarge:
        (void)UserTextSizeOk(path, size);
        return false;
    case ReadFileResult::CannotOpen:
        return false;
    }
    *text = DecodeUserText(FromCrLf(bytes.data(), bytes.size()));
    return true;
}

char* ReadTextFile(const char* path)
{
    std::string text;
    if (!ReadUserText(path, &text)) {
        return nullptr;
    }
    // One extra byte for the terminator: an empty file gives an empty string, so null means
    // failure only.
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
