/*
 * Drives CGrille through a real Regles.ini in a temporary folder: a test writes the file, loads
 * it, and checks the rules copied out or the file left behind. Saves are judged by a second
 * CGrille or by the profile functions, so nothing still held in memory can hide a loss on disk.
 * The last test covers the date helpers and needs no file.
 */
#include "schedule/CGrille.h"

#include "support/TempAppFolder.h"
#include "platform/Profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <cstdio>

namespace {

// The odd default tells a missing key from one stored as 0.
int ReadKey(const TempAppFolder& dir, const char* section, const char* key)
{
    return ProfileReadInt(section, key, -12345, dir.File("Regles.ini").c_str());
}

// A section counts only if its Path has at least one character, so one with an empty Path is
// reported as absent.
bool HasSection(const TempAppFolder& dir, const char* section)
{
    char buf[kMaxPath];
    return ProfileReadString(section, "Path", "", buf, sizeof(buf), dir.File("Regles.ini").c_str()) > 0;
}

} // namespace

// A file with a gap, bad numbers, defaults and the DirSelectMode rules.
TEST(Grille, LoadReadsUpToTheFirstGapWithDefaultsAndBadValues)
{
    TempAppFolder dir;
    // Rule_3 is left out on purpose: reading stops there and Rule_4 is never reached. The holiday
    // list mixes a comma and a tab to show that both separate entries.
    ASSERT_TRUE(dir.Write("Regles.ini", "[General]\nVersion=7\n"
                                        "[Calendrier]\nJoursFeries=1225,0101\t0501\n"
                                        "[Rule_1]\nPath=/m/a.mp3\nFolder=0\nDirSelectMode=2\n"
                                        "TimeBegin=abc\nTimeEnd=2500\nTimeFrequency=0\nTimeMode=7\n"
                                        "Description=Promo\n"
                                        "[Rule_2]\nPath=/m/dir\nFolder=5\nDirSelectMode=2\nEnabled=0\n"
                                        "[Rule_4]\nPath=/m/never.mp3\n"));
    CGrille grille;
    EXPECT_TRUE(grille.Load(dir.Path().c_str()));
    const std::vector<Regle> rules = grille.CopyRules();
    ASSERT_EQ(rules.size(), 2u);

    const Regle& a = rules[0];
    EXPECT_STREQ(a.Path, "/m/a.mp3");
    EXPECT_EQ(a.Folder, 0);
    EXPECT_EQ(a.DirSelectMode, 0); // read only for folders
    EXPECT_EQ(a.Enabled, 1);
    EXPECT_EQ(a.TimeBegin, 0u);  // text reads as 0
    EXPECT_EQ(a.TimeEnd, 2500u); // not range-tested on reading
    EXPECT_EQ(a.TimeFrequency, 0u);
    // An unknown mode is kept as read, neither refused nor replaced by a default.
    EXPECT_EQ(a.TimeMode, 7u);
    EXPECT_EQ(a.TimeDaysMask, 127u);
    EXPECT_STREQ(a.Description, "Promo");

    const Regle& b = rules[1];
    // Flags are reduced to 0 or 1: Folder=5 reads as 1, and so does DirSelectMode=2 now that the
    // rule is a folder.
    EXPECT_EQ(b.Folder, 1);
    EXPECT_EQ(b.DirSelectMode, 1);
    EXPECT_EQ(b.Enabled, 0);
    // Rule_2 names no time keys, so these two are the defaults.
    EXPECT_EQ(b.TimeFrequency, 15u);
    EXPECT_EQ(b.TimeEnd, 2359u);

    // Leading zeros do not make a number octal: 0101 is 101, the first of January as month times
    // 100 plus day.
    EXPECT_EQ(grille.GetHolidays(), (std::vector<int32_t>{1225, 101, 501}));
}

TEST(Grille, MissingFileInstallsTheDemonstrationRules)
{
    TempAppFolder dir;
    CGrille grille;
    // False here means that no file was found, yet the call has still written one with two rules.
    EXPECT_FALSE(grille.Load(dir.Path().c_str()));
    ASSERT_TRUE(std::filesystem::exists(dir.File("Regles.ini")));
    EXPECT_EQ(ReadKey(dir, "General", "Version"), 100);
    char path[kMaxPath];
    ProfileReadString("Rule_1", "Path", "", path, sizeof(path), dir.File("Regles.ini").c_str());
    // The demonstration paths are stored in full, under the folder given to Load.
    EXPECT_EQ(std::string(path), dir.File("Demo/Quorvel.mp3"));
    ProfileReadString("Rule_2", "Path", "", path, sizeof(path), dir.File("Regles.ini").c_str());
    EXPECT_EQ(std::string(path), dir.File("Demo/Quorvel.wmv"));
    // With a period of 2 minutes, starts at 0 and 1 interleave the rules: the first falls on
    // 00:00, 00:02 and so on to 23:58, the second on 00:01, 00:03 and so on to 23:59.
    EXPECT_EQ(ReadKey(dir, "Rule_1", "TimeBegin"), 0);
    EXPECT_EQ(ReadKey(dir, "Rule_2", "TimeBegin"), 1);
    for (const char* section : {"Rule_1", "Rule_2"}) {
        EXPECT_EQ(ReadKey(dir, section, "TimeFrequency"), 2);
        EXPECT_EQ(ReadKey(dir, section, "TimeEnd"), 2359);
        EXPECT_EQ(ReadKey(dir, section, "TimeDaysMask"), 127);
        EXPECT_EQ(ReadKey(dir, section, "Enabled"), 1);
        EXPECT_EQ(ReadKey(dir, section, "DirSelectMode"), -12345); // file rules do not write it
    }
    EXPECT_FALSE(HasSection(dir, "Rule_3"));

    // The file just installed must load like any other, this time with true as the answer.
    CGrille again;
    EXPECT_TRUE(again.Load(dir.Path().c_str()));
    EXPECT_EQ(again.GetCount(), 2u);
}

// The editor removed the last of three rules: exactly two sections remain,
// every field survives, the holiday key is dropped.
TEST(Grille, SaveRewritesTheWholeFile)
{
    TempAppFolder dir;
    ASSERT_TRUE(dir.Write("Regles.ini",
                          "[Calendrier]\nJoursFeries=1225\n"
                          "[Rule_1]\nPath=/a.mp3\n[Rule_2]\nPath=/b.mp3\n[Rule_3]\nPath=/c.mp3\n"));
    CGrille grille;
    ASSERT_TRUE(grille.Load(dir.Path().c_str()));
    // CopyRules hands out a separate list; edits to it reach the grille only through ReplaceRules.
    std::vector<Regle> rules = grille.CopyRules();
    rules.pop_back();
    // r points into rules and is compared again after the reload, so the vector must not be
    // resized from here on.
    Regle& r = rules[1];
    // The accented letters check that text outside ASCII comes back byte for byte.
    CopyText(r.Path, sizeof(r.Path), "/dossier/été");
    r.Folder = 1;
    r.DirSelectMode = 1;
    r.Enabled = 0;
    r.TimeMode = 1;
    r.TimeFrequency = 45;
    r.TimeUnit = 1;
    r.TimeBegin = 830;
    r.TimeEnd = 1030;
    r.TimeDaysMask = 62;
    r.ValidityMode = 1;
    r.ValidityBegin = 20240101;
    r.ValidityEnd = 20241231;
    CopyText(r.Description, sizeof(r.Description), "Soldes d'été");
    grille.ReplaceRules(rules);
    ASSERT_TRUE(grille.Save());

    EXPECT_TRUE(HasSection(dir, "Rule_1"));
    EXPECT_TRUE(HasSection(dir, "Rule_2"));
    EXPECT_FALSE(HasSection(dir, "Rule_3"));
    char holidays[32];
    EXPECT_EQ(ProfileReadString("Calendrier", "JoursFeries", "", holidays, sizeof(holidays),
                                dir.File("Regles.ini").c_str()),
              0u);
    // Keys in the file's order, DirSelectMode between Folder and Enabled.
    const std::string text = dir.Read("Regles.ini");
    // The file was written with bare line feeds, but the save ends its lines with CR LF.
    // DirSelectMode appears because this rule is a folder.
    EXPECT_NE(text.find("[Rule_2]\r\nPath=/dossier/été\r\nFolder=1\r\nDirSelectMode=1\r\nEnabled=0\r\n"),
              std::string::npos)
        << text;

    CGrille reread;
    ASSERT_TRUE(reread.Load(dir.Path().c_str()));
    const std::vector<Regle> back = reread.CopyRules();
    ASSERT_EQ(back.size(), 2u);
    const Regle& q = back[1];
    EXPECT_STREQ(q.Path, r.Path);
    EXPECT_STREQ(q.Description, r.Description);
    EXPECT_EQ(std::make_tuple(q.Folder, q.DirSelectMode, q.Enabled, q.TimeMode, q.TimeFrequency, q.TimeUnit),
              std::make_tuple(r.Folder, r.DirSelectMode, r.Enabled, r.TimeMode, r.TimeFrequency, r.TimeUnit));
    EXPECT_EQ(std::make_tuple(q.TimeBegin, q.TimeEnd, q.TimeDaysMask, q.ValidityMode, q.ValidityBegin,
                              q.ValidityEnd),
              std::make_tuple(r.TimeBegin, r.TimeEnd, r.TimeDaysMask, r.ValidityMode, r.ValidityBegin,
                              r.ValidityEnd));
}

// A path of two quotes reads as "" (one pair dropped); each save must write it
// so that it reads back the same, or the next load finds an empty path, which
// ends the list and loses every later rule.
TEST(Grille, QuotedValuesSurviveSaveAndReload)
{
    TempAppFolder dir;
    // The file holds four quotes for Path; dropping the outer pair leaves two. In the second rule
    // the blanks around "x" go first, then its quotes, leaving x.
    ASSERT_TRUE(dir.Write("Regles.ini", "[Rule_1]\nPath=\"\"\"\"\nDescription=\"\"Soldes\"\"\n"
                                        "[Rule_2]\nPath=/b.mp3\nDescription= \"x\" \n[Rule_3]\nPath=/c.mp3\n"));
    std::string saved;
    // Each round loads what the previous one saved, so a quote lost or added per save would show
    // up by the next round.
    for (int round = 0; round < 3; ++round) {
        CGrille grille;
        ASSERT_TRUE(grille.Load(dir.Path().c_str()));
        const std::vector<Regle> rules = grille.CopyRules();
        ASSERT_EQ(rules.size(), 3u) << "round " << round;
        EXPECT_STREQ(rules[0].Path, "\"\"");
        EXPECT_STREQ(rules[0].Description, "\"Soldes\"");
        EXPECT_STREQ(rules[1].Path, "/b.mp3");
        EXPECT_STREQ(rules[1].Description, "x");
        EXPECT_STREQ(rules[2].Path, "/c.mp3");
        ASSERT_TRUE(grille.Save());
        // The first save may lay out the handwritten file differently, so there is nothing to
        // compare it with. From the second on, saving unchanged rules must give the same bytes.
        if (round > 0) {
            EXPECT_EQ(dir.Read("Regles.ini"), saved);
        }
        saved = dir.Read("Regles.ini");
    }
}

TEST(Grille, LoadRemovesStaleTemporaries)
{
    TempAppFolder dir;
    ASSERT_TRUE(dir.Write("Regles.ini", "[Rule_1]\nPath=/a.mp3\n"));
    // A temporary cut off in mid-key, named after the real file with a dot in front and a suffix.
    // Load must delete it and still take its one rule from Regles.ini.
    ASSERT_TRUE(dir.Write(".Regles.ini.Zx9Yw8", "[Rule_1]\nPa"));
    CGrille grille;
    ASSERT_TRUE(grille.Load(dir.Path().c_str()));
    EXPECT_EQ(grille.CopyRules().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir.File(".Regles.ini.Zx9Yw8")));
}

// A save that cannot write says so (the file is replaced whole or not at all).
TEST(Grille, FailedSaveAnswersFalse)
{
    // Declared outside the block so that it outlives the folder; Save takes no path and goes back
    // to the folder given to Load.
    CGrille grille;
    {
        TempAppFolder gone;
        ASSERT_TRUE(gone.Write("Regles.ini", "[Rule_1]\nPath=/a.mp3\n"));
        ASSERT_TRUE(grille.Load(gone.Path().c_str()));
        // Succeeds first, so the later failure can only come from the missing folder and not from
        // the rules.
        ASSERT_TRUE(grille.Save());
    }
    EXPECT_FALSE(grille.Save()); // the folder has gone
}

TEST(Dates, ConvertAndCompare)
{
    // Left uninitialised, so the zero sum below shows that DateFromYmd clears the fields it does
    // not derive. The weekday is among them: it stays 0 although 29 February 2024 was a Thursday.
    SYSTEMTIME d;
    ASSERT_TRUE(DateFromYmd(20240229, &d));
    EXPECT_EQ(d.wYear, 2024);
    EXPECT_EQ(d.wMonth, 2);
    EXPECT_EQ(d.wDay, 29);
    EXPECT_EQ(d.wDayOfWeek + d.wHour + d.wMinute + d.wSecond + d.wMilliseconds, 0);
    EXPECT_EQ(YmdFromDate(&d), 20240229);
    EXPECT_FALSE(DateFromYmd(20240229, nullptr));
    EXPECT_EQ(YmdFromDate(nullptr), 0);

    struct Case
    {
        uint32_t a, b;
        // Only the order matters: 1 March follows 29 February although its day is smaller, and 31
        // December 2023 precedes 1 January 2024. The date 0 sorts before a real one.
        int expected;
    } cases[] = {{20240229, 20240229, 0},
                 {20240228, 20240229, -1},
                 {20240301, 20240229, 1},
                 {20231231, 20240101, -1},
                 {20240229, 0, 1}};
    for (const Case& c : cases) {
        SYSTEMTIME a;
        SYSTEMTIME b;
        DateFromYmd(c.a, &a);
        DateFromYmd(c.b, &b);
        EXPECT_EQ(CompareDate(&a, &b), c.expected) << c.a << " vs " << c.b;
    }
    // The time of day and the weekday play no part.
    SYSTEMTIME a = d;
    SYSTEMTIME b = d;
    a.wHour = 23;
    a.wDayOfWeek = 4;
    b.wSecond = 59;
    EXPECT_EQ(CompareDate(&a, &b), 0);
}
