/*
 * Runs image, video and text items against a registered window and checks what they draw and when
 * they report being finished. The fixture replaces the window's registration with one that also
 * carries an in-memory picture target, so posted pictures can be counted and sampled there. Video
 * playback is checked on the window's own pixels instead. Tests that wait for an end do so through
 * PumpUntil with a limit, so an item that does not finish fails its test.
 */
#include "VisualFixture.h"
#include "core/Trace.h"
#include "support/TempAppFolder.h"
#include "visual/CContent.h"

#include <fstream>
#include <sstream>

namespace {

// A window with a picture of its own, as the video window has.
class PictureWindow : public IPictureWindow
{
public:
    explicit PictureWindow(QSize size) : m_size(size) {}
    QImage MakePicture() const override
    {
        QImage image(m_size, QImage::Format_RGB32);
        image.fill(Qt::black);
        return image;
    }
    void PostPicture(QImage picture) override
    {
        // The picture and its count change under one lock, so a reader on another thread sees
        // neither half written.
        std::scoped_lock lock(m_lock);
        m_latest = std::move(picture);
        ++m_nPosts;
    }
    QImage GetPicture() const override
    {
        std::scoped_lock lock(m_lock);
        return m_latest;
    }
    QImage Latest()
    {
        std::scoped_lock lock(m_lock);
        return m_latest;
    }
    int Posts()
    {
        std::scoped_lock lock(m_lock);
        return m_nPosts;
    }

private:
    QSize m_size;
    // Mutable because GetPicture is const and still has to lock.
    mutable std::mutex m_lock;
    QImage m_latest;
    int m_nPosts = 0;
};

class Content : public VideoWindowFixture
{
protected:
    void SetUp() override
    {
        VideoWindowFixture::SetUp();
        // A skip in the base SetUp only returns from that function, so without this check the
        // registration below would run for a skipped test.
        if (IsSkipped()) {
            return;
        }
        // The id is replaced as well: items must be built with the new m_id to reach m_pictures.
        UnregisterVideoWindow(m_id);
        m_id = RegisterVideoWindow(m_pWindow.get(), &m_pictures);
        QImage red(64, 48, QImage::Format_RGB32);
        red.fill(Qt::red);
        red.save(QString::fromStdString(m_dir.File("red.png")));
    }

    static QRgb Centre(const QImage& image)
    {
        // A null image gives 0 instead of a pixel read outside its bounds.
        return image.isNull() ? 0 : image.pixel(image.width() / 2, image.height() / 2);
    }

    PictureWindow m_pictures{QSize(320, 240)};
    TempAppFolder m_dir;
};

TEST_F(Content, ImageIsDrawnAndLastsItsWholeSecondsWhateverThePause)
{
    CContentImage item(m_id, m_dir.File("red.png").c_str(), 2000, 0x000000);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(item.Start());
    EXPECT_TRUE(IsRed(Centre(m_pictures.Latest())));
    EXPECT_FALSE(item.IsFinished());
    // Pause is not undone before the wait, so reaching the end shows that it does not hold the
    // clock.
    item.Pause(true);
    ASSERT_TRUE(PumpUntil([&] { return item.IsFinished(); }, 5000));
    const auto took = std::chrono::steady_clock::now() - start;
    // The bounds accept an end 1 to 2 s after the start for 2000 ms, with 100 ms of slack below
    // and 600 ms above.
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LE(took, std::chrono::milliseconds(2600));
    item.Stop();
}

TEST_F(Content, ImageWithoutPathOrWindowDrawsNothingAndStillEnds)
{
    CContentImage empty(m_id, "", 800, 0x000000);
    empty.Start();
    EXPECT_EQ(m_pictures.Posts(), 0);
    EXPECT_TRUE(PumpUntil([&] { return empty.IsFinished(); }, 1000));
    // Redraw with an empty path only clears the window to the background.
    empty.Redraw();
    EXPECT_EQ(m_pictures.Posts(), 1);
    // The mask drops alpha: opaque black is 0xFF000000 and would not equal 0. Centre also gives 0
    // for a null image, so the post count above is what proves that something was drawn.
    EXPECT_EQ(Centre(m_pictures.Latest()) & 0xFFFFFF, 0u);

    // The window has gone: the item holds a name that no longer answers.
    const VideoWindowId gone = m_id;
    UnregisterVideoWindow(gone);
    CContentImage orphan(gone, m_dir.File("red.png").c_str(), 500, 0x000000);
    orphan.Start();
    // Still the one post from the Redraw above.
    EXPECT_EQ(m_pictures.Posts(), 1);
    EXPECT_TRUE(PumpUntil([&] { return orphan.IsFinished(); }, 1000));
    CContentVideo video(gone, TestMediaPath("blue.mp4").c_str(), -110.0f, 0);
    video.Start();
    // No events are pumped first: unlike the image, which gets up to a second to end, the video
    // must be finished as soon as Start returns.
    EXPECT_TRUE(video.IsFinished());
}

TEST_F(Content, VideoPlaysToItsEndAndFollowsTheWindow)
{
    CContentVideo item(m_id, TestMediaPath("green-2s.mp4").c_str(), -110.0f, 1);
    ASSERT_TRUE(item.Start());
    EXPECT_FALSE(item.IsFinished());
    m_pWindow->resize(360, 270);
    PumpFor(100);
    // Zeroed, so 360 and 270 can only come from OnResize.
    RECT r{};
    item.OnResize(&r);
    EXPECT_EQ(r.right, 360);
    EXPECT_EQ(r.bottom, 270);
    EXPECT_TRUE(PumpUntil([&] { return IsGreen(CentrePixel()); }, 5000)) << std::hex << CentrePixel();
    ASSERT_TRUE(PumpUntil([&] { return item.IsFinished(); }, 15000));
    item.Stop();
}

TEST_F(Content, VideoThatCannotOpenIsFinishedAtOnceAndTraced)
{
    TraceInit(m_dir.Path().c_str(), "Quorvel.log", true);
    ASSERT_TRUE(TraceOpen());
    const std::string missing = m_dir.File("absent.mp4");
    CContentVideo item(m_id, missing.c_str(), 0.0f, 0);
    item.Start();
    EXPECT_TRUE(item.IsFinished());
    TraceClose();
    TraceInit(m_dir.Path().c_str(), "Quorvel.log", false);
    EXPECT_NE(m_dir.Read("Quorvel.log").find("DShowPlayer.Open failed for " + missing), std::string::npos);
}

TEST_F(Content, TextScreenTimeRunsFromItsConstruction)
{
    m_dir.Write("texte.txt", "Bonjour");
    CContentEcran item(m_id, m_dir.File("texte.txt").c_str(), 300);
    // 450 ms outlast the 300 ms given above, so the item is already over when Start is called, yet
    // it still posts its picture once.
    PumpFor(450);
    item.Start();
    EXPECT_TRUE(item.IsFinished());
    EXPECT_EQ(m_pictures.Posts(), 1);
}

// The text is laid over what the window shows; a text that draws nothing
// (an empty or missing file, a redraw without a path) leaves it as it was.
TEST_F(Content, TextScreenDrawsOverTheWindowsPicture)
{
    m_dir.Write("texte.txt", "Bonjour");
    m_dir.Write("vide.txt", "");
    QImage red = m_pictures.MakePicture();
    red.fill(Qt::red);
    struct Case
    {
        const char* file;
        bool drawsText;
    };
    for (const Case c :
         {Case{"texte.txt", true}, Case{"vide.txt", false}, Case{"absent.txt", false}, Case{"", false}}) {
        SCOPED_TRACE(c.file);
        // Posted anew for each case, so text from the previous one cannot be counted.
        m_pictures.PostPicture(red);
        CContentEcran item(m_id, c.file[0] ? m_dir.File(c.file).c_str() : "", 10000);
        item.Start();
        item.Redraw();
        const QImage shown = m_pictures.Latest();
        ASSERT_EQ(shown.size(), red.size());
        int blue = 0;
        int other = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                const QColor p = shown.pixelColor(x, y);
                blue += p.blue() > 128 && p.red() < 128;
                // Counts pixels that are neither pure red nor tinted with blue. Black (0,0,0)
                // counts, while a blended letter edge such as (128,0,127) does not.
                other += p != QColor(Qt::red) && !(p.blue() > 0);
            }
        }
        EXPECT_EQ(other, 0); // no black: the red stays wherever no letter is
        if (c.drawsText) {
            EXPECT_GT(blue, 200); // the text, in blue
            EXPECT_EQ(shown.pixelColor(2, 2), QColor(Qt::red));
        } else {
            // QImage equality also compares formats, so the red picture is converted to the shown
            // one's format first.
            EXPECT_EQ(shown, red.convertToFormat(shown.format()));
        }
    }
}

} // namespace
