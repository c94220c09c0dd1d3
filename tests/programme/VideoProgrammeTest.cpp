// The fixed-image programme, the visual programme factory and the making and
// destroying of the video output by the programme control.
#include "platform/Profile.h"
#include "programme/CCocktailVisuelProgram.h"
#include "programme/CFilmProgram.h"
#include "programme/CDiaporamaProgram.h"
#include "programme/CImageFixeProgram.h"
#include "programme/ProgrammeControl.h"
#include "programme/ProgrammeDialogs.h"
#include "programme/VideoProgramFactory.h"
#include "schedule/VideoMngrLink.h"
#include "visual/CVideoMngr.h"
#include "visual/CVideoOut.h"

#include "support/ProgrammeFixture.h"

#include <QImage>
#include <gtest/gtest.h>

#include <string>

namespace {

// Checks each layer of the video programme in turn: the factory that maps a type number to a
// programme, one fixed-image programme drawing into an output the test owns, its settings section,
// and the programme control that builds and tears down the whole chain. The tests pass settings
// through g_Appcfg and the ini file, so both are filled in before the objects that use them are
// made. Drawing is judged by reading pixels back and counting posted pictures.
const QColor kPicture(220, 120, 0);

class VideoProgrammeThreads : public ProgrammeFixture
{
protected:
    void SetUp() override
    {
        ProgrammeFixture::SetUp();
        // The red byte is the lowest: 0x00FF0000 has 0xFF in the blue byte, so it reads back as
        // QColor(0, 0, 255).
        g_Appcfg.FondCoul = 0x00FF0000;             // blue
        QImage image(60, 80, QImage::Format_RGB32); // portrait
        image.fill(kPicture);
        // QImage::save creates no folders, so "pics" has to exist first.
        std::filesystem::create_directories(m_dir.File("pics"));
        ASSERT_TRUE(image.save(QString::fromStdString(m_dir.File("pics/photo.png"))));
    }
    // An output without a picture gives an invalid QColor, which never equals kPicture, so the
    // comparison fails instead of reading a pixel of a null image.
    QColor Centre(const CVideoOut& out) const
    {
        const QImage p = out.GetPicture();
        return p.isNull() ? QColor() : p.pixelColor(p.width() / 2, p.height() / 2);
    }
};

} // namespace

TEST_F(VideoProgrammeThreads, FactoryMakesOnlyTheKindsItKnows)
{
    // Counts are compared with this starting value, so the checks don't depend on the number being
    // zero here.
    const int before = CVideoProgram::GetLiveCount();
    // Values on both sides of the known range 1 to 4.
    for (int type : {0, 5, -1}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(CreateVideoProgram(type, g_Appcfg.IniPath, nullptr), nullptr);
        EXPECT_EQ(CVideoProgram::GetLiveCount(), before);
    }
    {
        // The inner scope destroys both programmes at its end, which brings the count from before
        // + 2 back to before.
        std::unique_ptr<CVideoProgram> film = CreateVideoProgram(3, g_Appcfg.IniPath, nullptr);
        EXPECT_NE(dynamic_cast<CFilmProgram*>(film.get()), nullptr);
        std::unique_ptr<CVideoProgram> cocktail = CreateVideoProgram(4, g_Appcfg.IniPath, nullptr);
        EXPECT_NE(dynamic_cast<CCocktailVisuelProgram*>(cocktail.get()), nullptr);
        EXPECT_EQ(CVideoProgram::GetLiveCount(), before + 2);
    }
    EXPECT_EQ(CVideoProgram::GetLiveCount(), before);
    // Declared ahead of p, so the output outlives the programme that keeps a pointer to it.
    CVideoOut out;
    EXPECT_NE(dynamic_cast<CDiaporamaProgram*>(CreateVideoProgram(2, g_Appcfg.IniPath, &out).get()), nullptr);
    std::unique_ptr<CVideoProgram> p = CreateVideoProgram(1, g_Appcfg.IniPath, &out);
    // Fatal on failure, because the static_casts below rely on this type.
    ASSERT_NE(dynamic_cast<CImageFixeProgram*>(p.get()), nullptr);
    EXPECT_EQ(p->GetOutput(), &out);
    EXPECT_EQ(static_cast<CImageFixeProgram*>(p.get())->GetBackground(), 0x00FF0000u);
    // The default image, in the application folder.
    EXPECT_EQ(std::string(static_cast<CImageFixeProgram*>(p.get())->GetImage()),
              m_dir.File("Demo/dravik.jpg"));
}

TEST_F(VideoProgrammeThreads, FixedImageDrawsAtStartResumeAndRedrawOnly)
{
    ASSERT_TRUE(
        ProfileWriteString("ImageFixe", "Path", m_dir.File("pics/photo.png").c_str(), g_Appcfg.IniPath));
    CVideoOut out;
    ASSERT_TRUE(out.Create(nullptr, nullptr, kNoWindow, nullptr));
    CImageFixeProgram p(g_Appcfg.IniPath, g_Appcfg.FondCoul);
    p.SetOutput(&out);
    EXPECT_TRUE(p.Start());
    EXPECT_EQ(Centre(out), kPicture);
    // A portrait image leaves bands at its sides, so column 0 shows FondCoul.
    EXPECT_EQ(out.GetPicture().pixelColor(0, 185), QColor(0, 0, 255)); // the background beside it
    // Pausing, resizing and a display change must add nothing to this count; the resume then adds
    // one and Redraw another, ending at posted + 2.
    const uint64_t posted = out.GetPictureCount();
    p.Pause(true);
    p.Pause(true); // two messages in a row
    p.OnResize(nullptr);
    p.OnDisplayChange();
    EXPECT_EQ(out.GetPictureCount(), posted);
    // One resume ends two pauses: they are not counted as nested.
    p.Pause(false);
    EXPECT_EQ(out.GetPictureCount(), posted + 1);
    p.Redraw();
    EXPECT_EQ(out.GetPictureCount(), posted + 2);
    EXPECT_TRUE(p.Stop());
    EXPECT_TRUE(p.Stop());

    const std::vector<std::string> history = History();
    ASSERT_FALSE(history.empty());
    // Still the last line after pause, resume and two stops, so none of those logs anything after
    // it.
    EXPECT_EQ(history.back(), "*** Start Programme Image fixe (" + m_dir.File("pics/photo.png") + ")");
    out.Destroy();
}

TEST_F(VideoProgrammeThreads, DescriptionIsTheFileNameAndConfigureSavesTheSection)
{
    struct Case
    {
        const char* path;
        const char* description;
    };
    for (const Case c :
         {Case{"/srv/images/sub/photo.jpg", "photo.jpg"}, Case{"photo.png", "photo.png"}, Case{"", ""}}) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(ProfileWriteString("ImageFixe", "Path", c.path, g_Appcfg.IniPath));
        CImageFixeProgram p(g_Appcfg.IniPath, 0);
        // Filled beforehand so that the empty path proves "" is really written.
        char out[kMaxPath] = "junk";
        EXPECT_TRUE(p.GetDescription(out));
        EXPECT_STREQ(out, c.description);
        EXPECT_FALSE(p.GetDescription(nullptr));
    }
    // No dialog installed: nothing changes, the whole section is written.
    ASSERT_TRUE(m_dir.Write("Quorvel.ini", "[General]\r\n"));
    InstallProgrammeDialogs(nullptr);
    CImageFixeProgram p(g_Appcfg.IniPath, 0);
    // False reports that nothing was chosen, yet the section is saved all the same.
    EXPECT_FALSE(p.Configure(nullptr, kNoWindow, 0));
    char path[kMaxPath] = {};
    // "<absent>" would come back if the key had not been written.
    ProfileReadString("ImageFixe", "Path", "<absent>", path, sizeof path, g_Appcfg.IniPath);
    EXPECT_EQ(std::string(path), m_dir.File("Demo/dravik.jpg"));
}

TEST_F(VideoProgrammeThreads, VideoOutputIsMadeAndRemovedByTheProgrammeControl)
{
    ASSERT_TRUE(
        ProfileWriteString("ImageFixe", "Path", m_dir.File("pics/photo.png").c_str(), g_Appcfg.IniPath));
    // Type 1 is the fixed image, as in the factory test.
    g_Appcfg.PgmVideoCourant = 1;
    g_Appcfg.EnableVideo = false;
    CreateVideoOutput();
    EXPECT_EQ(GetVideoLink(), nullptr);
    char text[kMaxPath] = "junk";
    EXPECT_FALSE(GetVideoProgrammeDescription(text));
    // A failed call also clears the buffer.
    EXPECT_STREQ(text, "");
    StartVideoProgramme(); // nothing to start
    StopVideoProgramme();

    g_Appcfg.EnableVideo = true;
    g_Appcfg.VideoPosX = 50;
    g_Appcfg.VideoPosY = 60;
    g_Appcfg.VideoLarg = 690;
    g_Appcfg.VideoHaut = 420;
    g_Appcfg.FullScreenAtStart = false;
    CreateVideoOutput();
    CVideoMngr* mngr = VideoMngr();
    ASSERT_NE(mngr, nullptr);
    CreateVideoOutput(); // a second call makes no second manager
    EXPECT_EQ(VideoMngr(), mngr);
    StartVideoProgramme();
    EXPECT_TRUE(mngr->IsProgramRunning());
    EXPECT_TRUE(GetVideoProgrammeDescription(text));
    EXPECT_STREQ(text, "photo.png");
    EXPECT_EQ(Centre(mngr->GetVideoOut()), kPicture);
    RECT r{};
    mngr->GetVideoOut().GetWindowedRect(&r);
    EXPECT_EQ(r.left, 50);
    // The bottom field holds VideoHaut itself, 420, not VideoPosY + VideoHaut = 480.
    EXPECT_EQ(r.bottom, 420);
    // Offscreen there is no GPU context: video messages are not scheduled.
    EXPECT_FALSE(GetVideoLink()->IsDirect3DOk());

    // Called with the programme still running; mngr must not be used from here on.
    DestroyVideoOutput();
    EXPECT_EQ(GetVideoLink(), nullptr);
    // An absolute zero: the programme made by the control is gone too, and no other may be alive
    // at this point.
    EXPECT_EQ(CVideoProgram::GetLiveCount(), 0);
    DestroyVideoOutput(); // harmless twice
}
