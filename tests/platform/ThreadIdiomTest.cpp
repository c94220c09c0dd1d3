// The tree starts its threads one way: a CThread given a name. A bare
// std::thread or an unnamed start shows in the source, so the library
// folders are read for either.
#include "support/TempAppFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char* const kFolders[] = {"platform", "core",      "audio",     "schedule",
                                "visual",   "streaming", "programme", "ui"};

bool IsWordChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The first character after the spaces at from (or the end).
char NextNonSpace(const std::string& line, size_t from)
{
    const size_t at = line.find_first_not_of(" \t", from);
    return at == std::string::npos ? '\0' : line[at];
}

// A word of its own on the line, not followed by "::" (std::thread::id is a
// name, not a thread).
bool HasWord(const std::string& line, const std::string& word)
{
    for (size_t at = line.find(word); at != std::string::npos; at = line.find(word, at + 1)) {
        const size_t after = at + word.size();
        const bool startsWord = at == 0 || !IsWordChar(line[at - 1]);
        const bool endsWord = after == line.size() || !IsWordChar(line[after]);
        if (startsWord && endsWord && line.compare(after, 2, "::") != 0) {
            return true;
        }
    }
    return false;
}

bool MakesBareThread(const std::string& line)
{
    if (HasWord(line, "std::thread") || HasWord(line, "std::jthread")) {
        return true;
    }
    const size_t at = line.find("pthread_create");
    return at != std::string::npos && NextNonSpace(line, at + 14) == '(';
}

// Start( followed by a lambda: CThread's start without a name.
bool StartsUnnamed(const std::string& line)
{
    for (size_t at = line.find("Start("); at != std::string::npos; at = line.find("Start(", at + 1)) {
        const bool member =
            (at >= 1 && line[at - 1] == '.') || (at >= 2 && line.compare(at - 2, 2, "->") == 0);
        if (member && NextNonSpace(line, at + 6) == '[') {
            return true;
        }
    }
    return false;
}

// "folder/file:line what" for every line below root's library folders that
// makes a thread other than through a named CThread. CThread's own files
// are the one place that holds a std::thread.
std::vector<std::string> ThreadsOutsideTheIdiom(const std::filesystem::path& root)
{
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    for (const char* folder : kFolders) {
        const fs::path dir = root / folder;
        if (!fs::is_directory(dir)) {
            continue;
        }
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            const std::string ext = entry.path().extension().string();
            const std::string name = fs::relative(entry.path(), root).generic_string();
            if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp") || name == "platform/Sync.h" ||
                name == "platform/Sync.cpp") {
                continue;
            }
            std::ifstream in(entry.path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                const size_t first = line.find_first_not_of(" \t");
                if (first == std::string::npos || line.compare(first, 2, "//") == 0) {
                    continue;
                }
                const char* what = MakesBareThread(line) ? " bare thread"
                                   : StartsUnnamed(line) ? " unnamed start"
                                                         : nullptr;
                if (what) {
                    found.push_back(name + ":" + std::to_string(number) + what);
                }
            }
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

TEST(ThreadIdiom, TheCheckFindsBareThreadsAndUnnamedStarts)
{
    TempAppFolder tree;
    ASSERT_TRUE(tree.Write("platform/Sync.cpp", "    m_thread = std::thread([this] { fn(); });\n"));
    ASSERT_TRUE(tree.Write("audio/Fine.cpp", "std::thread::id s_ui;\nstd::this_thread::sleep_for(1ms);\n"
                                             "m_Thread.Start(\"mixer\", [this] { Run(); }, true);\n"
                                             "    // no std::thread here\nm_mixer.Start(-1, 4, 20, 0);\n"));
    ASSERT_TRUE(tree.Write("streaming/Bad.h", "#include <thread>\n\n    std::thread m_Watch;\n"));
    ASSERT_TRUE(tree.Write("visual/Bad.cpp", "m_thread.Start([this] { Loop(); });\np->Start( [] {});\n"
                                             "pthread_create(&t, nullptr, Fn, this);\n"));
    ASSERT_TRUE(tree.Write("tests/Any.cpp", "std::thread t([] {});\n"));
    const std::vector<std::string> expected = {
        "streaming/Bad.h:3 bare thread", "visual/Bad.cpp:1 unnamed start", "visual/Bad.cpp:2 unnamed start",
        "visual/Bad.cpp:3 bare thread"};
    EXPECT_EQ(ThreadsOutsideTheIdiom(tree.Path()), expected);
}

TEST(ThreadIdiom, EveryThreadOfTheTreeIsANamedCThread)
{
    const std::vector<std::string> found = ThreadsOutsideTheIdiom(QUORVEL_SOURCE_DIR);
    EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
}
