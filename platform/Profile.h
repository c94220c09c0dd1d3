#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Private-profile INI access with the semantics the settings and rules files
// rely on:
// - section and key names match without regard to case; the first match wins;
// - blanks around names and values are trimmed, and one pair of surrounding
//   double quotes is dropped from a value on read;
// - a string result is cut to size - 1 bytes (at a character boundary) and
//   always terminated; the answer is the number of bytes copied;
// - the integer reader takes an optional sign, leading decimal digits or a
//   "0x" hex number, as a 32-bit result; text that is not a number reads 0; a
//   missing key gives the default;
// - a write replaces a value in place, appends a new key at the end of its
//   section and a new section at the end of the file, keeps foreign keys,
//   comments and blank lines, and creates the file on its first write;
// - every call sees the file as it is on disk at that moment, writes of other
//   processes included (a parse is reused only while the file's identity and
//   content are unchanged), under one process-wide lock; a write replaces the
//   file atomically (temporary file, then rename).
// Files are read with CR LF or bare LF line ends and written with CR LF.
// Safe to call from any thread.
//
// The writes of other processes are kept apart by a lock file of the
// profile's folder, which its holder removes after each write; a lock that
// stays busy (another user's process, a hung instance) is waited for at most
// half a second, then the write goes on without it and says so.
constexpr char kProfileLockFileName[] = ".Quorvel-reglages.lock";

// Told what the profile layer refused or did without: one line of text,
// without line end, on the writer's thread. Installed once at start-up by the
// program entry; nothing is said while none is installed.
class CProfileReport
{
public:
    virtual ~CProfileReport() = default;
    virtual void Report(const char* text) = 0;
};
void InstallProfileReport(CProfileReport* report);

int ProfileReadInt(const char* section, const char* key, int defaultValue, const char* path);

uint32_t ProfileReadString(const char* section, const char* key, const char* defaultValue, char* out,
                           uint32_t size, const char* path);

// The text to write after "key=" so that the reader gives the value back as it
// is: a value that begins and ends with a double quote, or with a blank, is
// wrapped in one more pair of quotes (the reader drops one pair); any other
// value is written as it is.
std::string ProfileValueText(std::string_view value);

// Writes one key (its value as ProfileValueText gives it). A null value deletes the key; a null key deletes the whole
// section. Answers false when the file could not be written, or when the
// section, key or value holds a CR or LF (it would add lines of its own; the
// refusal is reported); the old file is then left as it was.
[[nodiscard]] bool ProfileWriteString(const char* section, const char* key, const char* value,
                                      const char* path);

// One write of a batch, with ProfileWriteString's meaning of null key and
// null value.
struct ProfileBatchWrite
{
    const char* section;
    const char* key;
    const char* value;
};

// Applies the writes in order, as that many ProfileWriteString calls would,
// and replaces the file once, atomically; when they leave the file's lines
// as they are, the file is not written at all. *written (optional) says
// whether it was. False when the file could not be read or written (the old
// file then left as it was) or a write has no section.
[[nodiscard]] bool ProfileWriteBatch(const char* path, const ProfileBatchWrite* writes, size_t count,
                                     bool* written = nullptr);

// Removes the temporary files that writes of path left behind when their
// process was killed (a write in progress, of any process, is waited for).
// Answers how many were removed.
int ProfileRemoveStaleTemporaries(const char* path);

// Writes a whole new file from the given text (already in INI form, LF line
// ends) atomically, for files that are rewritten whole. False on failure, the
// old file then untouched.
[[nodiscard]] bool ProfileReplaceFile(const char* path, const char* text);
