// The tree's folders link only downward; an include is where a wrong
// direction first shows, so every source file's project includes are checked
// against the folders' order.
#include "support/TempAppFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// Lower numbers sit lower; visual/ and streaming/ are siblings and include
// neither each other nor anything above schedule/.
const std::map<std::string, int> kLayers = {
    {"platform", 0}, {"core", 1},      {"audio", 2},     {"schedule", 3},
    {"visual", 4},   {"streaming", 4}, {"programme", 5}, {"ui", 6},
};

// The folder a line's quoted include names ("audio" of #include "audio/X.h"),
// empty for any other line.
std::string IncludedFolder(const std::string& line)
{
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#') {
        return {};
    }
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0) {
        return {};
    }
    at = line.find_first_not_of(" \t", at + 7);
    if (at == std::string::npos || line[at] != '"') {
        return {};
    }
    const size_t slash = line.find('/', at + 1);
    return slash == std::string::npos ? std::string() : line.substr(at + 1, slash - at - 1);
}

// "folder/file:line includes target" for every include of a folder of the
// same layer or above, in the library folders below root.
std::vector<std::string> UpwardIncludes(const std::filesystem::path& root)
{
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    for (const auto& [folder, layer] : kLayers) {
        const fs::path dir = root / folder;
        if (!fs::is_directory(dir)) {
            continue;
        }
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) {
                continue;
            }
            std::ifstream in(entry.path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                const auto target = kLayers.find(IncludedFolder(line));
                if (target != kLayers.end() && target->first != folder && target->second >= layer) {
                    found.push_back(fs::relative(entry.path(), root).string() + ":" + std::to_string(number) +
                                    " includes " + target->first + "/");
                }
            }
        }
    }
    return found;
}

} // namespace

TEST(Layers, TheCheckFindsAnIncludeFromBelow)
{
    TempAppFolder tree;
    ASSERT_TRUE(tree.Write("audio/CMixout.cpp", "#include \"audio/CMixout.h\"\n#include \"core/Trace.h\"\n"));
    ASSERT_TRUE(tree.Write("core/Bad.cpp", "#include <cstdio>\n\n  #include \"ui/MainWindow.h\"\n"));
    ASSERT_TRUE(tree.Write("visual/Side.h", "#include \"streaming/CIcecast.h\"\n"));
    ASSERT_TRUE(tree.Write("ui/Top.cpp", "#include \"platform/Paths.h\"\n#include \"tests/x.h\"\n"));
    const std::vector<std::string> expected = {"core/Bad.cpp:3 includes ui/",
                                               "visual/Side.h:1 includes streaming/"};
    EXPECT_EQ(UpwardIncludes(tree.Path()), expected);
}

TEST(Layers, NoFolderIncludesOneAboveIt)
{
    const std::vector<std::string> found = UpwardIncludes(QUORVEL_SOURCE_DIR);
    EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
}
