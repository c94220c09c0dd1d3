#include "platform/Profile.h"

#include "platform/Paths.h"

#include "support/TempAppFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <future>
#include <mutex>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Lists the folder so that a test can detect leftover temporary files. The order is that of
// readdir, so the callers compare with a list of one name. A folder that cannot be opened gives an
// empty list.
std::vector<std::string> FolderEntries(const TempAppFolder& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.Path().c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(d);
    }
    return names;
}

// Each line is a parsing case used by the tables below. Line ends are mixed on purpose, and
// [general] repeats the first section under another case, so its Late and Volume=99 must stay out
// of reach.
const char* const kSample = "; settings written by hand\n"
                            "[General]\n"
                            "  Volume  =  12  \n"
                            "Name = \"Radio Quorvel\"\n"
                            "Inner=\"a\"b\"\n"
                            "Lone=\"x\n"
                            "Blank =\n"
                            "Dup=1\n"
                            "DUP=2\n"
                            "Hex=0x1F\n"
                            "Neg=-5\n"
                            "Plus=+7\n"
                            "Junk=12abc\n"
                            "Word=abc\n"
                            "QuotedInt=\"42\"\n"
                            "Wrap=4294967297\n"
                            "Over=2147483648\n"
                            "Path=C:\\Programs\\a=b\n"
                            "Accents=\xC3\xA9t\xC3\xA9\n"
                            ";Commented=9\n"
                            "#Hashed=9\n"
                            "Bare key line\n"
                            "[ Other ]\r\n"
                            "Volume=5\r\n"
                            "[general]\n"
                            "Late=1\n"
                            "Volume=99\n";

class ProfileRead : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.Write("Quorvel.ini", kSample));
        m_path = m_dir.File("Quorvel.ini");
    }
    TempAppFolder m_dir;
    std::string m_path;
};

TEST_F(ProfileRead, Strings)
{
    struct Case
    {
        const char* section;
        const char* key;
        const char* defaultValue;
        // Size given to the function, terminator included: 6 leaves room for the five letters of
        // "Radio".
        uint32_t size;
        const char* expected;
    };
    // "Accents" is five bytes long, C3 A9 74 C3 A9. Size 5 leaves four, which would end on half a
    // character, so three are kept; size 2 leaves one, too few for the first character, and the
    // result is empty.
    const Case cases[] = {
        {"General", "Volume", "", 64, "12"},              // blanks around name and value
        {"GENERAL", "volume", "", 64, "12"},              // names without case
        {"Other", "VOLUME", "", 64, "5"},                 // blanks inside brackets, CR LF lines
        {"General", "Name", "", 64, "Radio Quorvel"},     // one pair of quotes dropped
        {"General", "Inner", "", 64, "a\"b"},             // only the outer pair
        {"General", "Lone", "", 64, "\"x"},               // unpaired quote kept
        {"General", "Blank", "def", 64, ""},              // present but empty: not the default
        {"General", "Dup", "", 64, "1"},                  // first key wins
        {"General", "Late", "none", 64, "none"},          // only the first section of a name
        {"General", "Path", "", 64, "C:\\Programs\\a=b"}, // '=' and backslashes kept
        {"General", "Missing", "fallback", 64, "fallback"},
        {"Nowhere", "Volume", "fallback", 64, "fallback"},
        {"General", "Commented", "no", 64, "no"}, // comments are not keys
        {"General", "#Hashed", "no", 64, "no"},
        {"General", "Bare key line", "no", 64, "no"}, // a line without '=' is not a key
        {"General", "Name", "", 6, "Radio"},          // cut to size - 1
        {"General", "Accents", "", 5, "\xC3\xA9t"},   // never inside a character
        {"General", "Accents", "", 2, ""},
        {"General", "Missing", "fallback", 4, "fal"}, // the default is cut as well
        {"General", "Missing", nullptr, 8, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key + " size " + std::to_string(c.size));
        char out[64];
        // Filled with a visible character, so that a missing terminator or an untouched buffer
        // fails the comparison.
        std::memset(out, 'Z', sizeof out);
        uint32_t n = ProfileReadString(c.section, c.key, c.defaultValue, out, c.size, m_path.c_str());
        EXPECT_STREQ(out, c.expected);
        // The result counts the bytes stored after any cut, without the terminator.
        EXPECT_EQ(n, std::strlen(c.expected));
    }
}

TEST_F(ProfileRead, Integers)
{
    struct Case
    {
        const char* key;
        int defaultValue;
        int expected;
    };
    // Parsing stops at the first character that does not fit, so 12abc gives 12 and abc gives 0,
    // not the default. The default serves for a missing key or an empty value. Values wrap to 32
    // bits: 4294967297 is 2^32 + 1 and gives 1, while 2147483648 is 2^31 and gives INT32_MIN.
    const Case cases[] = {
        {"Volume", -1, 12}, {"Hex", -1, 31},         {"Neg", -1, -5},     {"Plus", -1, 7},   {"Junk", -1, 12},
        {"Word", -1, 0},    {"QuotedInt", -1, 42},   {"Missing", 77, 77}, {"Blank", 77, 77}, {"Dup", -1, 1},
        {"Wrap", -1, 1},    {"Over", -1, INT32_MIN}, {"Name", 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(ProfileReadInt("general", c.key, c.defaultValue, m_path.c_str()), c.expected);
    }
}

TEST(Profile, MissingFileAndBadArguments)
{
    TempAppFolder dir;
    std::string path = dir.File("none.ini");
    char out[16] = "x";
    EXPECT_EQ(ProfileReadString("A", "k", "def", out, sizeof out, path.c_str()), 3u);
    EXPECT_STREQ(out, "def");
    EXPECT_EQ(ProfileReadInt("A", "k", 9, path.c_str()), 9);
    // With size 0 there is no room even for a terminator, so nothing is counted.
    EXPECT_EQ(ProfileReadString("A", "k", "def", out, 0, path.c_str()), 0u);
    EXPECT_FALSE(ProfileWriteString(nullptr, "k", "v", path.c_str()));
    // Deleting what does not exist succeeds and creates nothing.
    EXPECT_TRUE(ProfileWriteString("A", "k", nullptr, path.c_str()));
    EXPECT_TRUE(ProfileWriteString("A", nullptr, nullptr, path.c_str()));
    EXPECT_FALSE(FileExists(path.c_str()));
}

struct WriteCase
{
    // Becomes part of the test name, where GoogleTest accepts letters, digits and underscores and
    // wants no duplicates.
    const char* name;
    const char* before; // nullptr: no file
    const char* section;
    // nullptr deletes the whole section.
    const char* key;
    // nullptr deletes the key.
    const char* value;
    // The exact bytes expected in the whole file, not just the changed line.
    const char* after;
};

class ProfileWrite : public ::testing::TestWithParam<WriteCase>
{
};

TEST_P(ProfileWrite, ProducesFile)
{
    const WriteCase& c = GetParam();
    TempAppFolder dir;
    if (c.before) {
        ASSERT_TRUE(dir.Write("Quorvel.ini", c.before));
    }
    ASSERT_TRUE(ProfileWriteString(c.section, c.key, c.value, dir.File("Quorvel.ini").c_str()));
    EXPECT_EQ(dir.Read("Quorvel.ini"), c.after);
}

const WriteCase kWriteCases[] = {
    {"CreatedOnFirstWrite", nullptr, "General", "Volume", "3", "[General]\r\nVolume=3\r\n"},
    {"ReplacedInPlace", "[A]\r\nk=1\r\nj=2\r\n", "A", "k", "9", "[A]\r\nk=9\r\nj=2\r\n"},
    {"KeepsSpellingOfKey", "[Sec]\n  Key = 1\n", "sec", "KEY", "2", "[Sec]\r\nKey=2\r\n"},
    {"AppendsAtEndOfSection", "[A]\nx=1\n\n[B]\ny=2\n", "A", "z", "3",
     "[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n"},
    {"AppendsUnderEmptySection", "[A]\n[B]\n", "A", "k", "v", "[A]\r\nk=v\r\n[B]\r\n"},
    {"NewSectionAtEnd", "[A]\nx=1\n", "C", "k", "v", "[A]\r\nx=1\r\n[C]\r\nk=v\r\n"},
    {"KeepsCommentsAndForeignLines", "; head\n[A]\n# note\nx=1\nbare line\n\n[B]\n;c\n", "A", "x", "2",
     "; head\r\n[A]\r\n# note\r\nx=2\r\nbare line\r\n\r\n[B]\r\n;c\r\n"},
    {"FirstOfDuplicateKeys", "[A]\nk=1\nK=2\n", "A", "k", "3", "[A]\r\nk=3\r\nK=2\r\n"},
    {"FirstOfDuplicateSections", "[A]\nk=1\n[a]\nk=2\n", "a", "j", "3",
     "[A]\r\nk=1\r\nj=3\r\n[a]\r\nk=2\r\n"},
    {"ValueKeptAsGiven", "[A]\n", "A", "Path", "C:\\x\\y=z \"q\"", "[A]\r\nPath=C:\\x\\y=z \"q\"\r\n"},
    // The reader drops one pair of quotes and the blanks around a value: such
    // values get one more pair so that they read back as themselves.
    {"QuotedValueGetsOneMorePair", "[A]\n", "A", "Path", "\"x\"", "[A]\r\nPath=\"\"x\"\"\r\n"},
    {"EmptyQuotesGetOneMorePair", "[A]\nPath=1\n", "A", "Path", "\"\"", "[A]\r\nPath=\"\"\"\"\r\n"},
    {"BlankEdgesQuoted", nullptr, "A", "k", " a\t", "[A]\r\nk=\" a\t\"\r\n"},
    {"NullValueDeletesKey", "[A]\nx=1\ny=2\n", "A", "x", nullptr, "[A]\r\ny=2\r\n"},
    {"NullKeyDeletesSection", "[A]\nx=1\n[B]\ny=2\n[C]\n", "b", nullptr, nullptr, "[A]\r\nx=1\r\n[C]\r\n"},
    {"FileWithoutFinalLineEnd", "[A]\r\nx=1", "A", "y", "2", "[A]\r\nx=1\r\ny=2\r\n"},
};

// Uses the name field instead of an index, so a failing case can be recognized in the output.
INSTANTIATE_TEST_SUITE_P(Cases, ProfileWrite, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Profile, WrittenValueReadsBack)
{
    TempAppFolder dir;
    std::string path = dir.File("Regles.ini");
    ASSERT_TRUE(ProfileWriteString("Rule_1", "Path", "Habillages/3 tons.mp3", path.c_str()));
    ASSERT_TRUE(ProfileWriteString("Rule_1", "Hour", "-12", path.c_str()));
    // Names differ from the first write in case alone, so this replaces that value instead of
    // adding a key.
    ASSERT_TRUE(ProfileWriteString("rule_1", "path", "Demo/Quorvel.png", path.c_str()));
    char out[260];
    ProfileReadString("Rule_1", "Path", "", out, sizeof out, path.c_str());
    EXPECT_STREQ(out, "Demo/Quorvel.png");
    EXPECT_EQ(ProfileReadInt("RULE_1", "HOUR", 0, path.c_str()), -12);
}

// A batch leaves the file exactly as the same writes one by one do (new
// keys, new sections, replaced values, deletions, names matched without
// case), in one replace of the file; a batch that changes nothing, or only
// deletes what is not there, does not write the file at all.
TEST(Profile, BatchOfWritesIsOneReplaceAndNoneWhenNothingChanges)
{
    TempAppFolder dir;
    const std::string one = dir.File("one.ini");
    const std::string batch = dir.File("batch.ini");
    const char* start = "; kept\n[General]\nVolume=12\nName=x\n\n[Old]\nA=1\n[Other]\nForeign=7\n";
    ASSERT_TRUE(dir.Write("one.ini", start));
    ASSERT_TRUE(dir.Write("batch.ini", start));
    const ProfileBatchWrite writes[] = {
        {"general", "VOLUME", "13"}, {"General", "New", "a b"}, {"Fresh", "K", "v"},   {"Old", nullptr, nullptr},
        {"Other", "Missing", nullptr}, {"Other", "Foreign", nullptr}, {"Fresh", "K", "w"},
    };
    for (const ProfileBatchWrite& w : writes) {
        ASSERT_TRUE(ProfileWriteString(w.section, w.key, w.value, one.c_str()));
    }
    struct stat before{};
    ASSERT_EQ(stat(batch.c_str(), &before), 0);
    bool written = false;
    ASSERT_TRUE(ProfileWriteBatch(batch.c_str(), writes, std::size(writes), &written));
    EXPECT_TRUE(written);
    EXPECT_EQ(dir.Read("batch.ini"), dir.Read("one.ini"));
    struct stat after{};
    ASSERT_EQ(stat(batch.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino); // replaced by a rename, as a single write does

    // The same values again, and deletions of what is gone: no write.
    const ProfileBatchWrite same[] = {{"GENERAL", "volume", "13"}, {"Old", nullptr, nullptr}, {"X", "Y", nullptr}};
    ASSERT_TRUE(ProfileWriteBatch(batch.c_str(), same, std::size(same), &written));
    EXPECT_FALSE(written);
    struct stat untouched{};
    ASSERT_EQ(stat(batch.c_str(), &untouched), 0);
    EXPECT_EQ(untouched.st_ino, after.st_ino);
    EXPECT_EQ(FolderEntries(dir).size(), 2u); // no temporary left behind

    // A missing file is created by a batch that writes, not by one that only deletes.
    const std::string fresh = dir.File("fresh.ini");
    const ProfileBatchWrite onlyDelete[] = {{"A", "B", nullptr}};
    ASSERT_TRUE(ProfileWriteBatch(fresh.c_str(), onlyDelete, 1, &written));
    EXPECT_FALSE(written);
    EXPECT_NE(access(fresh.c_str(), F_OK), 0);
    const ProfileBatchWrite create[] = {{"A", "B", "1"}, {"A", "C", "2"}};
    ASSERT_TRUE(ProfileWriteBatch(fresh.c_str(), create, 2, &written));
    EXPECT_TRUE(written);
    EXPECT_EQ(dir.Read("fresh.ini"), "[A]\r\nB=1\r\nC=2\r\n");

    const ProfileBatchWrite noSection[] = {{nullptr, "B", "1"}};
    EXPECT_FALSE(ProfileWriteBatch(fresh.c_str(), noSection, 1, &written));
    EXPECT_FALSE(ProfileWriteBatch(nullptr, create, 2, &written));
}

// Whatever one-line value is written reads back as itself, and writing what
// was read changes nothing, however many times it goes round.
TEST(Profile, ValuesSurviveRepeatedReadAndWrite)
{
    TempAppFolder dir;
    const std::string path = dir.File("Regles.ini");
    const char* values[] = {"\"\"", "\"x\"", "\"\"\"", "\"", "\"a", "a\"", "\"a\" \"b\"", " lead", "trail ",
                            " ", "\"\"\"\"", "a \"b\" c", "", "a\t", "\ta", "\t"};
    for (const char* v : values) {
        ASSERT_TRUE(ProfileWriteString("Rule_1", "Description", v, path.c_str())) << v;
        for (int round = 0; round < 3; ++round) {
            char out[260];
            ProfileReadString("Rule_1", "Description", "<none>", out, sizeof out, path.c_str());
            ASSERT_STREQ(out, v) << "round " << round;
            ASSERT_TRUE(ProfileWriteString("Rule_1", "Description", out, path.c_str()));
        }
    }
}

// A kill during a save leaves ".name.XXXXXX" beside the file: only such
// regular files of that very file are removed.
TEST(Profile, StaleTemporariesOfTheFileAreRemoved)
{
    TempAppFolder dir;
    ASSERT_TRUE(dir.Write("Quorvel.ini", "[General]\nVersion=1\n"));
    const char* stale[] = {".Quorvel.ini.Ab12Cd", ".Quorvel.ini.XXXXXX"};
    const char* kept[] = {".Quorvel.ini.bak", ".Quorvel.ini.abcdefg", ".Quorvel.ini.ab-cde", ".Regles.ini.Ab12Cd",
                          "Quorvel.ini.Ab12Cd", "x.Quorvel.ini.Ab12Cd"};
    for (const char* name : stale) {
        ASSERT_TRUE(dir.Write(name, "[General]\nVer"));
    }
    for (const char* name : kept) {
        ASSERT_TRUE(dir.Write(name, "keep"));
    }
    ASSERT_TRUE(std::filesystem::create_directory(dir.File(".Quorvel.ini.Dir123")));

    EXPECT_EQ(ProfileRemoveStaleTemporaries(dir.File("Quorvel.ini").c_str()), 2);
    for (const char* name : stale) {
        EXPECT_FALSE(std::filesystem::exists(dir.File(name))) << name;
    }
    for (const char* name : kept) {
        EXPECT_EQ(dir.Read(name), "keep") << name;
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir.File(".Quorvel.ini.Dir123")));
    EXPECT_EQ(dir.Read("Quorvel.ini"), "[General]\nVersion=1\n");
    EXPECT_EQ(ProfileRemoveStaleTemporaries(dir.File("Quorvel.ini").c_str()), 0);
    EXPECT_EQ(ProfileRemoveStaleTemporaries(dir.File("none/Quorvel.ini").c_str()), 0);
}

TEST(Profile, ReplaceFileWritesCrLf)
{
    TempAppFolder dir;
    std::string path = dir.File("Manuel.ini");
    ASSERT_TRUE(dir.Write("Manuel.ini", "old"));
    // The new text is shorter than a full INI file with history: nothing of "old" may remain, and
    // its bare line feeds are expanded.
    ASSERT_TRUE(ProfileReplaceFile(path.c_str(), "[General]\nNb=2\n"));
    EXPECT_EQ(dir.Read("Manuel.ini"), "[General]\r\nNb=2\r\n");
    EXPECT_EQ(ProfileReadInt("General", "Nb", 0, path.c_str()), 2);
}

TEST(Profile, WriteKeepsPermissionsAndLeavesNoTemporaryFile)
{
    TempAppFolder dir;
    std::string path = dir.File("Quorvel.ini");
    ASSERT_TRUE(dir.Write("Quorvel.ini", "[A]\nx=1\n"));
    // The mode is set explicitly so that it does not depend on the umask; a file replaced by a new
    // one would otherwise take the mode of the new one.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(ProfileWriteString("A", "x", "2", path.c_str()));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits, which st_mode holds beside the permissions.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Comparing the whole listing catches a leftover under any name.
    EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"Quorvel.ini"});
}

// A disk that fills while the new file is written: the write fails and the
// old settings stay whole.
TEST(Profile, FullDiskLeavesOldFile)
{
    TempAppFolder dir;
    std::string path = dir.File("Quorvel.ini");
    std::string before = "[General]\r\nVolume=3\r\n";
    ASSERT_TRUE(dir.Write("Quorvel.ini", before));
    // Four times the limit set below, so neither write can fit.
    std::string big(4096, 'x');

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going past the limit raises SIGXFSZ, which ends the process by default. Once it is ignored,
    // the write call fails with an error, much as on a full disk.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Lowering the soft limit alone lets the process raise it again afterwards without privileges.
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool written = ProfileWriteString("General", "Big", big.c_str(), path.c_str());
    bool replaced = ProfileReplaceFile(path.c_str(), big.c_str());
    // The limit applies to the whole process, so it is lifted before any check can write output.
    // The signal comes second, so that it stays ignored as long as the limit holds.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(written);
    EXPECT_FALSE(replaced);
    EXPECT_EQ(dir.Read("Quorvel.ini"), before);
    EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"Quorvel.ini"}); // temporary removed
}

// A folder that cannot be written: missing, a file in its place, or
// read-only (as root, whom permissions do not stop, a read-only bind mount in
// a mount namespace of a child's own). The write fails and the old file stays.
TEST(Profile, UnwritableFolderFails)
{
    TempAppFolder dir;
    EXPECT_FALSE(ProfileWriteString("A", "k", "v", dir.File("missing/Quorvel.ini").c_str()));
    ASSERT_TRUE(dir.Write("file", "x"));
    EXPECT_FALSE(ProfileWriteString("A", "k", "v", dir.File("file/Quorvel.ini").c_str()));
    EXPECT_EQ(dir.Read("file"), "x");

    const std::string folder = dir.File("ro");
    const std::string path = dir.File("ro/Quorvel.ini");
    ASSERT_TRUE(dir.Write("ro/Quorvel.ini", "[A]\nk=1\n"));
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
        EXPECT_FALSE(ProfileWriteString("A", "k", "2", path.c_str()));
        EXPECT_FALSE(ProfileReplaceFile(path.c_str(), "[A]\nk=3\n"));
        EXPECT_EQ(dir.Read("ro/Quorvel.ini"), "[A]\nk=1\n");
        return;
    }
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // 2: no mount namespace here (the test is then skipped); 1: written.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            _exit(2);
        }
        const bool written = ProfileWriteString("A", "k", "2", path.c_str()) ||
                             ProfileReplaceFile(path.c_str(), "[A]\nk=3\n");
        _exit(written ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) {
        GTEST_SKIP() << "no read-only bind mount in a private mount namespace here";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "written into a read-only folder";
    EXPECT_EQ(dir.Read("ro/Quorvel.ini"), "[A]\nk=1\n");
}

// Records what the profile layer reports.
class RecordingReport final : public CProfileReport
{
public:
    RecordingReport() { InstallProfileReport(this); }
    ~RecordingReport() override { InstallProfileReport(nullptr); }
    void Report(const char* text) override
    {
        std::scoped_lock lock(m_lock);
        m_lines.emplace_back(text);
    }
    std::vector<std::string> Lines()
    {
        std::scoped_lock lock(m_lock);
        return m_lines;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

// A line end in a value (a folder name chosen in a picker), a key or a
// section would add keys or sections of its own at the next read: such a
// write is refused, reported, and leaves the file as it was.
TEST(Profile, LineEndsAreRefused)
{
    struct Case
    {
        const char* section;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"A", "Path", "dir\n[General]\nCluf=0"}, {"A", "Path", "a\r\nb=1"}, {"A", "Path", "a\r"},
        {"A", "Path", "\n"},                     {"A", "k\nx", "1"},         {"A\r\n[B]", "k", "1"},
    };
    TempAppFolder dir;
    const std::string path = dir.File("Quorvel.ini");
    const char* start = "[A]\r\nPath=old\r\n";
    ASSERT_TRUE(dir.Write("Quorvel.ini", start));
    RecordingReport report;
    size_t reports = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.section) + "|" + c.key + "|" + c.value));
        EXPECT_FALSE(ProfileWriteString(c.section, c.key, c.value, path.c_str()));
        const ProfileBatchWrite batch[] = {{"A", "Other", "1"}, {c.section, c.key, c.value}};
        EXPECT_FALSE(ProfileWriteBatch(path.c_str(), batch, 2));
        EXPECT_EQ(dir.Read("Quorvel.ini"), start);
        EXPECT_EQ(report.Lines().size(), reports += 2);
    }
    EXPECT_NE(report.Lines().back().find("Quorvel.ini"), std::string::npos) << report.Lines().back();
}

// Another process holds the settings lock (a second instance in the middle of
// a write, or one that hangs there), or holds a lock on the folder itself, as
// any user who can read the folder may: a write neither hangs nor is lost.
// The lock file of the folder is never followed through a symlink.
TEST(ProfileProcesses, ALockHeldElsewhereDoesNotHangAWrite)
{
    enum class Held
    {
        Folder,
        LockFile
    };
    for (const Held held : {Held::Folder, Held::LockFile}) {
        SCOPED_TRACE(held == Held::Folder ? "folder" : "lock file");
        TempAppFolder dir;
        const std::string path = dir.File("Quorvel.ini");
        const std::string lockPath = dir.File(kProfileLockFileName);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            alarm(60); // never outlives a test that failed to end it
            const int fd = held == Held::Folder ? open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY)
                                                : open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
            const char ok = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            (void)!write(ready[1], &ok, 1);
            pause();
            _exit(0);
        }
        close(ready[1]);
        char ok = 0;
        ASSERT_EQ(read(ready[0], &ok, 1), 1);
        close(ready[0]);
        ASSERT_EQ(ok, 'y');

        RecordingReport report;
        auto write = std::async(std::launch::async, [&] {
            return ProfileWriteString("General", "Volume", "3", path.c_str());
        });
        const bool ended = write.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        ASSERT_TRUE(ended) << "the write waited for the other process's lock";
        EXPECT_TRUE(write.get());
        EXPECT_EQ(ProfileReadInt("General", "Volume", 0, path.c_str()), 3);
        if (held == Held::LockFile) {
            ASSERT_EQ(report.Lines().size(), 1u);
            EXPECT_NE(report.Lines()[0].find(kProfileLockFileName), std::string::npos) << report.Lines()[0];
        } else {
            EXPECT_TRUE(report.Lines().empty());
            EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"Quorvel.ini"}); // lock file removed
        }
    }

    // A symlink in place of the lock file: its target is neither created nor
    // locked, the write goes on and says why.
    TempAppFolder dir;
    const std::string target = dir.File("elsewhere");
    ASSERT_EQ(symlink(target.c_str(), dir.File(kProfileLockFileName).c_str()), 0);
    RecordingReport report;
    EXPECT_TRUE(ProfileWriteString("General", "Volume", "4", dir.File("Quorvel.ini").c_str()));
    EXPECT_NE(access(target.c_str(), F_OK), 0);
    EXPECT_EQ(report.Lines().size(), 1u);
    struct stat st{};
    ASSERT_EQ(lstat(dir.File(kProfileLockFileName).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Reads reuse an earlier parse of the file only while it is unchanged: every
// kind of change made behind the reader's back is seen by the next read, both
// right after the file was last read (a change within the same clock tick
// leaves its times as they were) and once the file has been left alone.
TEST(Profile, EveryChangeOnDiskIsSeenByTheNextRead)
{
    struct Change
    {
        const char* name;
        // A plain function pointer, which works because the lambdas capture nothing. A failing
        // ASSERT inside leaves the lambda, not the test around it.
        void (*apply)(const std::string& path);
    };
    // Each change turns "k=1" into "k=2", keeping the size.
    const Change changes[] = {
        {"ReplacedByRename",
         [](const std::string& path) {
             // The path now leads to another file with its own inode, of the same size as before.
             const std::string temp = path + ".new";
             FILE* f = std::fopen(temp.c_str(), "wb");
             std::fputs("[A]\r\nk=2\r\n", f);
             std::fclose(f);
             ASSERT_EQ(std::rename(temp.c_str(), path.c_str()), 0);
         }},
        {"RewrittenInPlace",
         [](const std::string& path) {
             // Mode r+b opens without truncating, and the new text has the same length, so the
             // inode and size stay the same.
             FILE* f = std::fopen(path.c_str(), "r+b");
             std::fputs("[A]\r\nk=2\r\n", f);
             std::fclose(f);
         }},
        {"InPlaceWithItsTimesPutBack",
         [](const std::string& path) {
             // Inode, size and modification time all end up as before. The change time cannot be
             // set by a program, so it is the one time that may still differ, and within one clock
             // tick even that can be equal.
             struct stat before;
             ASSERT_EQ(stat(path.c_str(), &before), 0);
             FILE* f = std::fopen(path.c_str(), "r+b");
             std::fputs("[A]\r\nk=2\r\n", f);
             std::fclose(f);
             const timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
         }},
        {"WrittenByAnotherProcess",
         [](const std::string& path) {
             // The child starts with a copy of this process's memory, but its write cannot update
             // anything the parent remembers about the file.
             pid_t pid = fork();
             ASSERT_GE(pid, 0);
             if (pid == 0) {
                 // _exit skips the exit handlers and buffered output inherited from the test
                 // program; the exit status carries the result back.
                 _exit(ProfileWriteString("A", "k", "2", path.c_str()) ? 0 : 1);
             }
             int status = 0;
             ASSERT_EQ(waitpid(pid, &status, 0), pid);
             ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
         }},
    };
    // Every change runs in four settings: file fresh or left alone for a while, and first written
    // by ProfileWriteString or from outside, since our own write could also leave a parse behind.
    for (const bool settled : {false, true}) {
        for (const bool ownWrite : {false, true}) {
            for (const Change& change : changes) {
                SCOPED_TRACE(std::string(change.name) + (settled ? ", settled" : ", fresh") +
                             (ownWrite ? ", after our write" : ""));
                TempAppFolder dir;
                const std::string path = dir.File("Quorvel.ini");
                if (ownWrite) {
                    ASSERT_TRUE(ProfileWriteString("A", "k", "1", path.c_str()));
                } else {
                    ASSERT_TRUE(dir.Write("Quorvel.ini", "[A]\r\nk=1\r\n"));
                }
                if (settled) {
                    // Puts some distance between the file's times and the clock before the first
                    // read.
                    std::this_thread::sleep_for(std::chrono::milliseconds(120));
                }
                ASSERT_EQ(ProfileReadInt("A", "k", 0, path.c_str()), 1);
                // The second read finds the file unchanged and may be served from the earlier
                // parse.
                ASSERT_EQ(ProfileReadInt("A", "k", 0, path.c_str()), 1);
                change.apply(path);
                EXPECT_EQ(ProfileReadInt("A", "k", 0, path.c_str()), 2);
                char text[8];
                ProfileReadString("A", "k", "", text, sizeof text, path.c_str());
                EXPECT_STREQ(text, "2");
                // A write after the change starts from the file as it is now.
                ASSERT_TRUE(ProfileWriteString("A", "j", "3", path.c_str()));
                // Had the write started from an old parse, k=1 would have come back here.
                EXPECT_EQ(dir.Read("Quorvel.ini"), "[A]\r\nk=2\r\nj=3\r\n");
            }
        }
    }
    // A removed file reads as missing, whatever was read before.
    TempAppFolder dir;
    const std::string path = dir.File("Quorvel.ini");
    ASSERT_TRUE(dir.Write("Quorvel.ini", "[A]\r\nk=1\r\n"));
    ASSERT_EQ(ProfileReadInt("A", "k", 0, path.c_str()), 1);
    ASSERT_EQ(std::remove(path.c_str()), 0);
    // The default 7 differs from the value read before, so a remembered 1 would show.
    EXPECT_EQ(ProfileReadInt("A", "k", 7, path.c_str()), 7);
}

// Every key written by every writer is in the file at the end, and readers in
// the meantime never see a torn file.
TEST(ProfileThreads, ConcurrentWritersLoseNothing)
{
    TempAppFolder dir;
    std::string path = dir.File("Quorvel.ini");
    // Written before the threads start, so that the reader can count on finding it from its first
    // pass.
    ASSERT_TRUE(ProfileWriteString("General", "Marker", "1", path.c_str()));
    constexpr int kWriters = 6;
    constexpr int kKeys = 30;
    std::vector<std::thread> threads;
    for (int t = 0; t < kWriters; ++t) {
        threads.emplace_back([&path, t] {
            for (int k = 0; k < kKeys; ++k) {
                std::string key = "T" + std::to_string(t) + "K" + std::to_string(k);
                // Odd threads write to General and even ones to Other, with a distinct key each
                // time, such as T3K12. A write rereads and rewrites the whole file: if two
                // overlapped, the later one would drop the key of the earlier one.
                EXPECT_TRUE(ProfileWriteString(t % 2 ? "General" : "Other", key.c_str(),
                                               std::to_string(k).c_str(), path.c_str()));
            }
        });
    }
    std::thread reader([&path] {
        for (int i = 0; i < 200; ++i) {
            // An empty, missing or half-written file would give the default 0 instead of 1.
            EXPECT_EQ(ProfileReadInt("General", "Marker", 0, path.c_str()), 1);
        }
    });
    for (auto& th : threads) {
        th.join();
    }
    reader.join();
    for (int t = 0; t < kWriters; ++t) {
        for (int k = 0; k < kKeys; ++k) {
            std::string key = "T" + std::to_string(t) + "K" + std::to_string(k);
            // All 180 keys must be there; the default -1 equals none of the values, so a lost key
            // cannot pass.
            EXPECT_EQ(ProfileReadInt(t % 2 ? "General" : "Other", key.c_str(), -1, path.c_str()), k) << key;
        }
    }
}

// Same promise as for threads, but between processes, where a lock held in the memory of one of
// them would not stop the other.
TEST(ProfileProcesses, TwoInstancesLoseNothing)
{
    TempAppFolder dir;
    std::string path = dir.File("Quorvel.ini");
    ASSERT_TRUE(ProfileWriteString("General", "Marker", "1", path.c_str()));
    constexpr int kKeys = 60;
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        // Forked from the single main thread, after Marker is on disk, so both children start from
        // the same file.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool ok = true;
            for (int k = 0; k < kKeys; ++k) {
                std::string key = "P" + std::to_string(p) + "K" + std::to_string(k);
                // The call stands before "&& ok" so that it still runs after an earlier failure;
                // the other order would skip the remaining writes.
                ok =
                    ProfileWriteString("General", key.c_str(), std::to_string(k).c_str(), path.c_str()) && ok;
                ok = ProfileReadInt("General", "Marker", 0, path.c_str()) == 1 && ok;
            }
            // The child leaves here, so it neither forks again in the loop nor runs the checks of
            // the parent.
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        // Both children are awaited before the file is checked, so all 120 keys are due by then.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int p = 0; p < 2; ++p) {
        for (int k = 0; k < kKeys; ++k) {
            std::string key = "P" + std::to_string(p) + "K" + std::to_string(k);
            EXPECT_EQ(ProfileReadInt("General", key.c_str(), -1, path.c_str()), k) << key;
        }
    }
}

} // namespace
