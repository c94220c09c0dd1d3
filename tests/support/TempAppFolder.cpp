/*
 * Makes a uniquely named folder in the constructor, lets a test read and write files beneath it as
 * raw bytes, and deletes the tree in the destructor. The path set by the constructor is the only
 * state, and both file methods resolve names against it through File().
 */
#include "support/TempAppFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

TempAppFolder::TempAppFolder()
{
    std::error_code ec;
    std::string base = std::filesystem::temp_directory_path(ec).string();
    if (ec || base.empty()) {
        base = "/tmp";
    }
    std::string pattern = base + "/quorvel-test-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so pattern holds the real name only after the call
    // succeeds.
    if (mkdtemp(pattern.data())) {
        m_path = pattern + "/";
    }
}

TempAppFolder::~TempAppFolder()
{
    if (m_path.empty()) {
        return;
    }
    // Tests may have taken permissions away to make writes fail: give them
    // back so that everything can be removed.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // The iterator enters a directory on the next increment, so the rights must be added
        // before that.
        if (it->is_directory(ec)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        }
    }
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(m_path, ec);
}

bool TempAppFolder::Write(const std::string& name, const std::string& bytes) const
{
    std::filesystem::path path = File(name);
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing pushes out buffered bytes, so a failed open or write also shows in the result.
    return static_cast<bool>(out.flush());
}

std::string TempAppFolder::Read(const std::string& name) const
{
    std::ifstream in(File(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
