#pragma once
// What the fuzz targets share: one private folder per process and files
// written into it from the fuzzed bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz {

// The process's folder, with its trailing '/'; made at the first call, in
// memory where it can be (the INI writer syncs every file it writes).
inline const std::string& Folder()
{
    static const std::string folder = [] {
        char shm[] = "/dev/shm/quorvel-fuzz-XXXXXX";
        char tmp[] = "/tmp/quorvel-fuzz-XXXXXX";
        const char* made = mkdtemp(shm);
        if (!made) {
            made = mkdtemp(tmp);
        }
        if (!made) {
            std::abort();
        }
        return std::string(made) + "/";
    }();
    static const bool cleanup = [] {
        // Removed at a normal exit (libFuzzer's end of a timed run).
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(Folder(), ignored);
        });
        return true;
    }();
    (void)cleanup;
    return folder;
}

// Writes the bytes as the file name of the folder; answers its path.
inline std::string WriteFile(const char* name, const uint8_t* data, size_t size)
{
    const std::string path = Folder() + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::abort();
    }
    if (size > 0 && std::fwrite(data, 1, size, file) != size) {
        std::abort();
    }
    std::fclose(file);
    return path;
}

inline std::string ReadFile(const std::string& path)
{
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
            text.append(buffer, n);
        }
        std::fclose(file);
    }
    return text;
}

// A check that the fuzzer reports as a crash.
inline void Check(bool condition)
{
    if (!condition) {
        __builtin_trap();
    }
}

} // namespace fuzz
