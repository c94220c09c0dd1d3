/*
 * Checks how CAppcfg carries the settings between Quorvel.ini and its record. Most tests write a
 * small INI file into a temporary folder, load it, and compare both the record and the file,
 * because Load itself writes back defaults and corrected values. Sound cards come from the virtual
 * card, and the screen size from the first monitor, so expected values do not depend on the
 * hardware. The virtual card settings, the locale and the trace log are shared by the whole
 * process, so whatever changes them has to put them back before the next test.
 */
#include "core/CAppcfg.h"

#include "core/Trace.h"
#include "platform/Monitors.h"
#include "platform/Profile.h"
#include "platform/VirtualCard.h"
#include "support/TempAppFolder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace {

// One setting with the section it stood under; the section stays empty for a line ahead of the
// first header.
struct IniLine
{
    std::string section;
    std::string key;
    std::string value;
};

// Every key=value line of the file in file order, with its section.
std::vector<IniLine> ParseIni(const std::string& text)
{
    std::vector<IniLine> lines;
    std::istringstream in(text);
    std::string line;
    std::string section;
    while (std::getline(in, line)) {
        // getline cuts at the line feed alone, so files with CRLF endings leave a carriage return
        // that would otherwise end up in the value.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == ';') {
            continue;
        }
        if (line[0] == '[') {
            // For "[Mix]" the bracket is found at 4, so 3 characters are taken from position 1.
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        // The first equals sign splits the line, so a value may contain others. A line without one
        // becomes a key with an empty value, and so still counts in the tests that compare the
        // number of lines.
        const size_t eq = line.find('=');
        lines.push_back({section, line.substr(0, eq), eq == std::string::npos ? "" : line.substr(eq + 1)});
    }
    return lines;
}

// The first match wins and names are compared with their case. The "<missing>" result keeps an
// absent key apart from one present with an empty value.
std::string ValueOf(const std::vector<IniLine>& lines, const std::string& section, const std::string& key)
{
    for (const IniLine& l : lines) {
        if (l.section == section && l.key == key) {
            return l.value;
        }
    }
    return "<missing>";
}

class AppcfgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to come before LoadFromEnvironment, which reads the variable to set up the cards
        // that the expected device names refer to.
        setenv("QUORVEL_VIRTUAL_CARD", "1", 1);
        VirtualCard::LoadFromEnvironment();
        // A failed assertion here keeps the test body from running, so no test computes positions
        // from a screen size of 0.
        ASSERT_GE(GetMonitorCount(), 1);
        ASSERT_TRUE(GetMonitorSize(1, &m_nScreenW, &m_nScreenH));
    }
    void TearDown() override
    {
        // Undoes the card settings a test replaced, such as the run without any card. TearDown
        // also runs after an assertion has left a test early, so the French locale cannot leak
        // into later tests.
        VirtualCard::LoadFromEnvironment();
        std::setlocale(LC_ALL, "C");
    }

    std::string Ini() const { return m_dir.Read("Quorvel.ini"); }

    TempAppFolder m_dir;
    int m_nScreenW = 0;
    int m_nScreenH = 0;
};

// With no file present, Load takes the defaults and creates it. The comparison goes by position,
// so a new, renamed or moved key has to be put at the same place in the expected list.
TEST_F(AppcfgTest, FirstStartWritesEveryKeyInFileOrderWithDefaults)
{
    CAppcfg cfg;
    EXPECT_EQ(cfg.Load(m_dir.Path().c_str()), 1);
    EXPECT_EQ(std::string(cfg.IniPath), m_dir.File("Quorvel.ini"));

    const std::string& d = m_dir.Path();
    // Rdk differs from one record to another, so its line is built from the loaded value and its
    // range is checked separately. Levels are written with one decimal, even when they are 0.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"General", "Version=20400"},
        {"General", "Rdk=" + std::to_string(cfg.Rdk)},
        {"General", "ActiverHistorique=0"},
        {"Interface", "PosMain_Left=10"},
        {"Interface", "PosMain_Top=10"},
        {"Interface", "ModeVuMetres=2"},
        {"Virgules", "PathVirguleAvant=" + d + "Habillages/3 tons.mp3"},
        {"Virgules", "PathVirguleEntre=" + d + "Habillages/3 tons.mp3"},
        {"Mix", "DeviceOut=Virtual Out 1"},
        {"Mix", "NbBuffers=10"},
        {"Mix", "TailleBuffers=50"},
        {"Ligne", "DeviceIn=Virtual In 1"},
        {"Messages", "MessagesActifs=1"},
        {"Messages", "VirguleAvant=0"},
        {"Messages", "VirguleEntre=0"},
        {"Messages", "EnableSyntheOnMessage=0"},
        {"Musique", "MusicSource=3"},
        {"Levels", "MessageAudio=0.0"},
        {"Levels", "MessageVideo=0.0"},
        {"Levels", "Music=0.0"},
        {"Levels", "AutoFade=-12.0"},
        {"Video", "EnableVideo=0"},
        {"Video", "VideoLarg=720"},
        {"Video", "VideoHaut=478"},
        {"Video", "VideoPosX=100"},
        {"Video", "VideoPosY=100"},
        {"Video", "Monitor=1"},
        {"Video", "Renderer=0"},
        {"Video", "FullScreenAtStart=0"},
        {"Video", "DureeMsgImage=10000"},
        {"Video", "PgmVideoCourant=1"},
        {"Video", "Habillage=0"},
        {"Video", "FondCoul=16777215"},
        {"Video", "EnableLogo=1"},
        {"Video", "PathLogo=" + d + "Demo/Quorvel.png"},
        {"Video", "PctSizeLogo=12"},
        {"Video", "PctPosXLogo=2"},
        {"Video", "PctPosYLogo=84"},
        {"Synthe", "Enable=1"},
        {"Synthe", "Path=" + d + "Demo"},
        {"Synthe", "PctPosX=8"},
        {"Synthe", "PctPosY=87"},
        {"Synthe", "PctLarg=90"},
        {"Synthe", "PctHaut=6"},
        {"Synthe", "Vitesse=7"},
        {"Synthe", "PerfsMax=1"},
        {"Synthe", "PctAlpha=60"},
        {"Synthe", "FontName=Arial"},
        {"Synthe", "FondCoul=16744576"},
        {"Synthe", "TextCoul=16777215"},
    };
    const std::vector<IniLine> lines = ParseIni(Ini());
    // Stops the test on a difference in count, because the loop below indexes both lists with the
    // same i.
    ASSERT_EQ(lines.size(), expected.size()) << Ini();
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].section, expected[i].first) << i;
        EXPECT_EQ(lines[i].key + "=" + lines[i].value, expected[i].second) << i;
    }
    // Section order of a new file.
    const std::string text = Ini();
    size_t at = 0;
    for (const char* s : {"[General]", "[Interface]", "[Virgules]", "[Mix]", "[Ligne]", "[Messages]",
                          "[Musique]", "[Levels]", "[Video]", "[Synthe]"}) {
        // Each search starts at the previous header, so a section that comes too early in the file
        // is not found and the test fails.
        const size_t found = text.find(s, at);
        ASSERT_NE(found, std::string::npos) << s;
        at = found;
    }
    EXPECT_GE(cfg.Rdk, 0);
    EXPECT_LE(cfg.Rdk, 25);

    // The record holds what was written.
    EXPECT_FLOAT_EQ(cfg.AutoFade, -12.0f);
    EXPECT_EQ(cfg.FondCoul, 16777215u);
    // Two keys are named FondCoul: the one of [Video] lands in the record itself, the one of
    // [Synthe] in its SyntheStyle.
    EXPECT_EQ(cfg.SyntheStyle.FondCoul, 16744576u);
    EXPECT_STREQ(cfg.SyntheStyle.FontName, "Arial");
    // These two have no line in the new file: they read as false when absent, and Load does not
    // add them.
    EXPECT_FALSE(cfg.ActiverTraces);
    EXPECT_FALSE(cfg.Cluf);
}

// The French locale uses a decimal comma: number functions that follow it would stop reading
// "-7.26" at the point and would write "-7,3". The record keeps -7.26 while the file gets one
// decimal, "-7.3".
TEST_F(AppcfgTest, FrenchLocaleReadsAndWritesCLocaleNumbers)
{
    ASSERT_TRUE(m_dir.Write("Quorvel.ini", "[Levels]\r\nAutoFade=-7.26\r\nMusic=-3.5\r\n"));
    // The locale has to be installed on the machine; without it the test fails here and does not
    // pass untested.
    ASSERT_NE(std::setlocale(LC_ALL, "fr_FR.UTF-8"), nullptr);
    CAppcfg cfg;
    cfg.Load(m_dir.Path().c_str());
    EXPECT_FLOAT_EQ(cfg.AutoFade, -7.26f);
    EXPECT_FLOAT_EQ(cfg.Music, -3.5f);
    const std::vector<IniLine> lines = ParseIni(Ini());
    EXPECT_EQ(ValueOf(lines, "Levels", "AutoFade"), "-7.3");
    EXPECT_EQ(ValueOf(lines, "Levels", "Music"), "-3.5");
    EXPECT_EQ(ValueOf(lines, "Levels", "MessageAudio"), "0.0");

    // The same file as a C-locale run writes it.
    const std::string french = Ini();
    std::setlocale(LC_ALL, "C");
    cfg.Save();
    EXPECT_EQ(Ini(), french);
}

// The start-up load removes what a save killed half-way left behind, and
// keeps the settings.
TEST_F(AppcfgTest, LoadRemovesStaleTemporaries)
{
    ASSERT_TRUE(m_dir.Write("Quorvel.ini", "[Mix]\nNbBuffers=7\n"));
    // A temporary carries the file's name with a dot in front and a random-looking suffix. Its
    // content is cut in the middle of a key, so taking it for the settings would lose the value 7.
    ASSERT_TRUE(m_dir.Write(".Quorvel.ini.q1W2e3", "[Mix]\nNbBuf"));
    CAppcfg cfg;
    cfg.Load(m_dir.Path().c_str());
    EXPECT_EQ(cfg.NbBuffers, 7);
    EXPECT_FALSE(std::filesystem::exists(m_dir.File(".Quorvel.ini.q1W2e3")));
}

TEST_F(AppcfgTest, HandAddedKeysCommentsAndOtherSectionsSurviveSave)
{
    ASSERT_TRUE(m_dir.Write("Quorvel.ini",
                            "; réglages de la station\r\n"
                            "[General]\r\nVersion=1\r\nActiverTraces=1\r\nCluf=1\r\nPerso=abc\r\n"
                            "[AudioPlaylist]\r\nPath=/music\r\n"));
    CAppcfg cfg;
    cfg.Load(m_dir.Path().c_str());
    EXPECT_TRUE(cfg.ActiverTraces);
    EXPECT_TRUE(cfg.Cluf);
    // The record keeps the version it read, while the file is given the current 20400, as checked
    // after the save.
    EXPECT_EQ(cfg.Version, 1);
    cfg.ActiverTraces = false; // never written: only a hand edit changes it
    cfg.Save();

    const std::string text = Ini();
    // rfind with a start position of 0 can match just at the beginning, so this checks that the
    // comment is still the first thing in the file.
    EXPECT_EQ(text.rfind("; réglages de la station", 0), 0u) << text;
    const std::vector<IniLine> lines = ParseIni(text);
    EXPECT_EQ(ValueOf(lines, "General", "Version"), "20400");
    EXPECT_EQ(ValueOf(lines, "General", "ActiverTraces"), "1");
    EXPECT_EQ(ValueOf(lines, "General", "Cluf"), "1");
    EXPECT_EQ(ValueOf(lines, "General", "Perso"), "abc");
    EXPECT_EQ(ValueOf(lines, "AudioPlaylist", "Path"), "/music");
    // Keys already present keep their place: Version stays first of [General].
    EXPECT_EQ(lines.front().key, "Version");
}

// Saving writes the whole file in one replace (a new inode each time the
// file is replaced), and not at all when no setting has changed.
TEST_F(AppcfgTest, SaveReplacesTheFileOnceAndNotWhenNothingChanged)
{
    CAppcfg cfg;
    ASSERT_EQ(cfg.Load(m_dir.Path().c_str()), 1);
    const std::string path = m_dir.File("Quorvel.ini");
    struct stat first{};
    ASSERT_EQ(stat(path.c_str(), &first), 0);
    const std::string text = Ini();

    cfg.Save();
    struct stat same{};
    ASSERT_EQ(stat(path.c_str(), &same), 0);
    // Inode and time are both compared: a replaced file would have another inode, a file rewritten
    // in place would keep its inode but get another time.
    EXPECT_EQ(same.st_ino, first.st_ino);
    EXPECT_EQ(same.st_mtim.tv_nsec, first.st_mtim.tv_nsec);
    EXPECT_EQ(Ini(), text);

    // A second start reads and saves the same settings: no write either.
    CAppcfg again;
    // A second record has no memory of the earlier save, so leaving the file alone has to rest on
    // what the file holds.
    ASSERT_EQ(again.Load(m_dir.Path().c_str()), 1);
    ASSERT_EQ(stat(path.c_str(), &same), 0);
    EXPECT_EQ(same.st_ino, first.st_ino);

    cfg.Music = -7.0f;
    cfg.NbBuffers = 12;
    cfg.Save();
    struct stat changed{};
    ASSERT_EQ(stat(path.c_str(), &changed), 0);
    // The new file is written while the old one still exists, so the two cannot share an inode.
    EXPECT_NE(changed.st_ino, first.st_ino);
    const std::string after = Ini();
    EXPECT_NE(after.find("Music=-7.0\r\n"), std::string::npos);
    EXPECT_NE(after.find("NbBuffers=12\r\n"), std::string::npos);
}

// WriteCluf sets the key on disk and leaves the record at false. The Save that follows must not
// bring that false back to the file; the next Load is what makes the record true.
TEST_F(AppcfgTest, WriteClufWritesTheFileOnly)
{
    CAppcfg cfg;
    cfg.Load(m_dir.Path().c_str());
    EXPECT_EQ(ValueOf(ParseIni(Ini()), "General", "Cluf"), "<missing>");
    EXPECT_TRUE(cfg.WriteCluf());
    EXPECT_FALSE(cfg.Cluf);
    cfg.Save();
    EXPECT_EQ(ValueOf(ParseIni(Ini()), "General", "Cluf"), "1");
    CAppcfg again;
    again.Load(m_dir.Path().c_str());
    EXPECT_TRUE(again.Cluf);
}

TEST_F(AppcfgTest, PositionsOutsideTheScreenAreMovedBack)
{
    struct Case
    {
        int left, top, x, y, larg, haut;
        // The expected values, in the same order as the inputs above.
        int wantLeft, wantTop, wantX, wantY, wantLarg, wantHaut;
    };
    const int w = m_nScreenW;
    const int h = m_nScreenH;
    // Positions from 0 up to and including the screen size are kept; outside it each main window
    // coordinate falls back to 10 and each video coordinate to 100. A corrected VideoPosX also
    // resets the width to 720, and a corrected VideoPosY the height to 478, each without touching
    // the other axis: in the second row x is reset, so 900 becomes 720 while the height of 700
    // stays.
    const Case cases[] = {
        {-5, 20, 50, 60, 900, 700, 10, 20, 50, 60, 900, 700},
        {w, h, 5000 + w, 60, 900, 700, w, h, 100, 60, 720, 700}, // edge itself is on screen
        {w + 1, h + 1, 50, -1, 900, 700, 10, 10, 50, 100, 900, 478},
        {0, -1, -1, h + 1, 10, 10, 0, 10, 100, 100, 720, 478},
    };
    for (const Case& c : cases) {
        std::ostringstream ini;
        ini << "[Interface]\nPosMain_Left=" << c.left << "\nPosMain_Top=" << c.top
            << "\n[Video]\nVideoPosX=" << c.x << "\nVideoPosY=" << c.y << "\nVideoLarg=" << c.larg
            << "\nVideoHaut=" << c.haut << "\n";
        ASSERT_TRUE(m_dir.Write("Quorvel.ini", ini.str()));
        CAppcfg cfg;
        cfg.Load(m_dir.Path().c_str());
        // Adds the INI text to any failure below, since the rows have no name of their own.
        SCOPED_TRACE(ini.str());
        EXPECT_EQ(cfg.PosMain_Left, c.wantLeft);
        EXPECT_EQ(cfg.PosMain_Top, c.wantTop);
        EXPECT_EQ(cfg.VideoPosX, c.wantX);
        EXPECT_EQ(cfg.VideoPosY, c.wantY);
        EXPECT_EQ(cfg.VideoLarg, c.wantLarg);
        EXPECT_EQ(cfg.VideoHaut, c.wantHaut);
        // The corrected values are what the file now holds.
        EXPECT_EQ(ValueOf(ParseIni(Ini()), "Video", "VideoPosX"), std::to_string(c.wantX));
    }
}

TEST_F(AppcfgTest, SoundCardsAreMatchedByExactName)
{
    struct Case
    {
        const char* out;
        const char* in;
        const char* wantOut;
        const char* wantIn;
    };
    // A name that is unknown, empty or differs in case is replaced by the first card of its
    // direction.
    const Case cases[] = {
        {"Virtual Out 2", "Virtual In 2", "Virtual Out 2", "Virtual In 2"},
        {"virtual out 2", "VIRTUAL IN 2", "Virtual Out 1", "Virtual In 1"}, // case differs
        {"Carte disparue", "", "Virtual Out 1", "Virtual In 1"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(m_dir.Write("Quorvel.ini", std::string("[Mix]\nDeviceOut=") + c.out +
                                                   "\n[Ligne]\nDeviceIn=" + c.in + "\n"));
        CAppcfg cfg;
        cfg.Load(m_dir.Path().c_str());
        EXPECT_STREQ(cfg.DeviceOut, c.wantOut) << c.out;
        EXPECT_STREQ(cfg.DeviceIn, c.wantIn) << c.in;
    }

    // Without any card the stored names stay as they are.
    VirtualCard::Settings none = VirtualCard::GetSettings();
    none.outputs = 0;
    none.inputs = 0;
    VirtualCard::SetSettings(none);
    ASSERT_TRUE(m_dir.Write("Quorvel.ini", "[Mix]\nDeviceOut=Carte USB\n[Ligne]\nDeviceIn=\n"));
    CAppcfg cfg;
    cfg.Load(m_dir.Path().c_str());
    EXPECT_STREQ(cfg.DeviceOut, "Carte USB");
    EXPECT_STREQ(cfg.DeviceIn, "");
}

TEST_F(AppcfgTest, OddValuesReadAsTheReadersGiveThem)
{
    const std::string longFont(200, 'F');
    // A key that is present but unreadable as a number gives 0, not its default: FondCoul would
    // default to 16744576, PctAlpha to 60 and AutoFade to -12. TextCoul holds the largest 32-bit
    // value, which a signed reader could not keep.
    ASSERT_TRUE(
        m_dir.Write("Quorvel.ini", "[Synthe]\nFontName=" + longFont +
                                       "\nFondCoul=abc\nTextCoul=4294967295\nPctAlpha=x\n"
                                       "[Levels]\nAutoFade=bruit\n[Mix]\nNbBuffers=1\nTailleBuffers=900\n"));
    CAppcfg cfg;
    cfg.Load(m_dir.Path().c_str());
    // 127 characters are kept; the rest of the 200 is cut off and the string stays terminated.
    EXPECT_EQ(std::string(cfg.SyntheStyle.FontName), longFont.substr(0, 127));
    EXPECT_EQ(cfg.SyntheStyle.FondCoul, 0u);
    EXPECT_EQ(cfg.SyntheStyle.TextCoul, 4294967295u);
    EXPECT_EQ(cfg.SyntheStyle.PctAlpha, 0);
    EXPECT_FLOAT_EQ(cfg.AutoFade, 0.0f);
    // Out-of-range mixer values are kept in the record and the file.
    EXPECT_EQ(cfg.NbBuffers, 1);
    EXPECT_EQ(cfg.TailleBuffers, 900);
    const std::vector<IniLine> lines = ParseIni(Ini());
    EXPECT_EQ(ValueOf(lines, "Mix", "NbBuffers"), "1");
    EXPECT_EQ(ValueOf(lines, "Mix", "TailleBuffers"), "900");
    EXPECT_EQ(ValueOf(lines, "Synthe", "TextCoul"), "4294967295");
}

TEST_F(AppcfgTest, MixBufferAccessorsClampAndTraceOnce)
{
    TempAppFolder logDir;
    // The log gets a folder of its own. It has to be open before the accessors run, because they
    // report a value they had to limit.
    TraceInit(logDir.Path().c_str(), "Quorvel.log", true);
    ASSERT_TRUE(TraceOpen());

    struct Case
    {
        int count, ms, wantCount, wantMs;
    };
    // The count is held to 2 to 64 and the duration to 10 to 250 ms, limits included: 64 and 250
    // pass unchanged, 65 and 251 are cut back.
    const Case cases[] = {
        {10, 50, 10, 50}, {2, 10, 2, 10},   {1, 9, 2, 10},
        {0, 251, 2, 250}, {-3, -40, 2, 10}, {64, 250, 64, 250},
        {65, 50, 64, 50},  {100000000, 50, 64, 50},
    };
    CAppcfg cfg;
    for (const Case& c : cases) {
        cfg.NbBuffers = c.count;
        cfg.TailleBuffers = c.ms;
        EXPECT_EQ(cfg.GetMixBufferCount(), c.wantCount) << c.count;
        EXPECT_EQ(cfg.GetMixBufferMs(), c.wantMs) << c.ms;
        // Limiting happens in the value returned; the field keeps what the user stored, and a
        // later save would write that number.
        EXPECT_EQ(cfg.NbBuffers, c.count);
        EXPECT_EQ(cfg.TailleBuffers, c.ms);
    }
    // The same stored value asked for again is not traced again.
    cfg.TailleBuffers = 1000;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(cfg.GetMixBufferMs(), 250);
    }
    // The trace is closed and reset before the log is read, so the checks see a finished file and
    // later tests do not write into this folder.
    TraceClose();
    TraceInit("", "", false);

    const std::string log = logDir.Read("Quorvel.log");
    size_t count = 0;
    // Moves on one character after each hit to count the lines for this value. Five calls must
    // leave a single one.
    for (size_t at = log.find("TailleBuffers=1000"); at != std::string::npos;
         at = log.find("TailleBuffers=1000", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 1u) << log;
    // The space after the 1 matters: without it the line for 100000000 would match as well.
    EXPECT_NE(log.find("NbBuffers=1 "), std::string::npos) << log;
    EXPECT_NE(log.find("NbBuffers=100000000 hors limites, 64 utilisé"), std::string::npos) << log;
}

// A level that is not a finite number reads as its default (NaN would mute
// the music for good); the others are bounded to the levels dialog's range.
TEST_F(AppcfgTest, LevelsAreFiniteAndWithinTheDialogsRange)
{
    struct Case
    {
        const char* text;
        float music;   // default 0
        float autoFade; // default -12
    };
    // "1e999" is too large for a float and counts as infinite, so it gives the default like "nan".
    // Finite values are held to -60 to 0: "1000" and "0.4" both become 0. "bruit" reads as 0,
    // which is finite, so AutoFade becomes 0 and not -12.
    const Case cases[] = {
        {"nan", 0.0f, -12.0f},     {"-nan", 0.0f, -12.0f},   {"inf", 0.0f, -12.0f},
        {"-infinity", 0.0f, -12.0f}, {"1e999", 0.0f, -12.0f}, {"1000", 0.0f, 0.0f},
        {"-1000", -60.0f, -60.0f}, {"-60.0", -60.0f, -60.0f}, {"-3.5", -3.5f, -3.5f},
        {"0.4", 0.0f, 0.0f},       {"bruit", 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        const std::string v = c.text;
        ASSERT_TRUE(m_dir.Write("Quorvel.ini", "[Levels]\nMusic=" + v + "\nMessageAudio=" + v +
                                                   "\nMessageVideo=" + v + "\nAutoFade=" + v + "\n"));
        CAppcfg cfg;
        cfg.Load(m_dir.Path().c_str());
        // An exact comparison is enough, as the expected levels have exact float values, and a NaN
        // that got through would fail it because NaN equals nothing.
        EXPECT_EQ(cfg.Music, c.music) << c.text;
        EXPECT_EQ(cfg.MessageAudio, c.music) << c.text;
        EXPECT_EQ(cfg.MessageVideo, c.music) << c.text;
        EXPECT_EQ(cfg.AutoFade, c.autoFade) << c.text;
    }
}

TEST(TextStyle, ComparesFieldByField)
{
    TextStyle a;
    TextStyle b;
    std::snprintf(a.FontName, sizeof a.FontName, "Arial");
    std::snprintf(b.FontName, sizeof b.FontName, "Arial");
    // The name is compared up to its terminator: a comparison of the whole array would see these
    // two styles as different.
    b.FontName[100] = 'x'; // garbage after the terminator
    EXPECT_TRUE(a == b);
    b.PctAlpha = 1;
    EXPECT_TRUE(a != b);
    // Copying a brings PctAlpha back in line, so the letter case of the name is the one difference
    // left for the last check.
    b = a;
    b.FontName[0] = 'a';
    EXPECT_FALSE(a == b);

    // The record copies as a value, style included.
    CAppcfg cfg;
    cfg.SyntheStyle = a;
    std::snprintf(cfg.Path, sizeof cfg.Path, "/textes");
    // The strings are arrays inside the record, so a plain copy takes their characters along.
    CAppcfg copy = cfg;
    EXPECT_TRUE(copy.SyntheStyle == cfg.SyntheStyle);
    EXPECT_STREQ(copy.Path, "/textes");
}

} // namespace
