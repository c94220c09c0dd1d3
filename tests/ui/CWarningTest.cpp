/*
 * Exercises the warning indicator: a text set on it waits until Update shows the icon, and OnClick
 * displays the text in a message box and clears it. The fixture replaces real boxes with a handler
 * that records them and can run code while a box is supposedly open. The last test leaves the
 * fixture aside and lets several threads write texts while the main thread reads them.
 */
#include "ui/CWarning.h"

#include "ui/CDialog.h"
#include "ui/MessageBox.h"
#include "UiTestHelpers.h"

#include <QWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

class Warning : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Hidden and disabled at the start, so that both changes made by Update can be observed.
        icon.hide();
        icon.setEnabled(false);
        warning.Attach(&icon);
        AnswerMessageBoxes([this](QWidget*, const char* text, const char* caption, unsigned) {
            boxes.push_back(std::string(caption) + ": " + text);
            // Runs inside OnClick, before the box returns, which is the moment a worker could set
            // a new text.
            if (duringBox) {
                duringBox();
            }
            return int(IDOK);
        });
    }
    void TearDown() override { AnswerMessageBoxes(nullptr); }

    QWidget owner;
    // Declared after owner, so it is destroyed first and owner never tries to delete a member as
    // its child.
    QWidget icon{&owner};
    CWarning warning;
    std::vector<std::string> boxes;
    std::function<void()> duringBox;
};

} // namespace

TEST_F(Warning, IconShowsOnlyWhileAWarningWaits)
{
    EXPECT_FALSE(warning.Update());
    EXPECT_TRUE(icon.isHidden());

    warning.SetText("a.wmv : Codec vidéo absent");
    // Replaces the text before it: one click shows only b.mkv, and nothing waits afterwards.
    warning.SetText("b.mkv : Codec vidéo absent");
    EXPECT_TRUE(warning.Update());
    // isHidden looks at the icon's own state. isVisible would be false here because owner is never
    // shown.
    EXPECT_FALSE(icon.isHidden());
    EXPECT_TRUE(icon.isEnabled());

    warning.OnClick(&owner);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "ATTENTION: b.mkv : Codec vidéo absent");
    EXPECT_TRUE(icon.isHidden());
    EXPECT_FALSE(icon.isEnabled());
    EXPECT_FALSE(warning.Update());
}

TEST_F(Warning, AWarningSetWhileTheBoxIsOpenIsKept)
{
    warning.SetText("premier");
    warning.Update();
    duringBox = [this] { warning.SetText("second"); };
    warning.OnClick(&owner);
    duringBox = nullptr;
    // The click must clear only the text it displayed; clearing after the box would lose "second".
    EXPECT_FALSE(icon.isHidden());
    ASSERT_TRUE(warning.Update());
    warning.OnClick(&owner);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], "ATTENTION: second");
    EXPECT_TRUE(icon.isHidden());
}

TEST_F(Warning, LongTextIsCutAtACharacterBoundary)
{
    // 1022 + 2 bytes make 1024. A plain cut at 1023 would keep half of the é, so the whole
    // character goes.
    std::string text(1022, 'x');
    text += "é"; // two bytes that do not fit in the 1023 left
    warning.SetText(text.c_str());
    warning.OnClick(&owner);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "ATTENTION: " + std::string(1022, 'x'));
}

TEST_F(Warning, DetachedIndicatorStillKeepsItsText)
{
    CWarning alone;
    alone.SetText("x");
    EXPECT_TRUE(alone.Update());
    // With neither icon nor owner, the click still consumes the text.
    alone.OnClick(nullptr);
    EXPECT_FALSE(alone.Update());
}

TEST(WarningThreads, WorkersSetTextWhileTheInterfaceReadsIt)
{
    CWarning warning;
    std::atomic<int> torn{0};
    AnswerMessageBoxes([&](QWidget*, const char* text, const char*, unsigned) {
        int t = 0, i = 0;
        char end = 0;
        // A whole text such as "worker 1 : 42" fills two values and leaves nothing for %c. A cut
        // prefix gives fewer than two, and trailing characters give three.
        if (std::sscanf(text, "worker %d : %d%c", &t, &i, &end) != 2) {
            ++torn; // every shown text is one worker's whole text
        }
        return int(IDOK);
    });
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t) {
        workers.emplace_back([&, t] {
            char text[64];
            for (int i = 0; !stop; ++i) {
                std::snprintf(text, sizeof text, "worker %d : %d", t, i);
                warning.SetText(text);
            }
        });
    }
    for (int i = 0; i < 2000; ++i) {
        // Most rounds only call Update, so texts are also replaced without having been shown.
        if (warning.Update() && i % 7 == 0) {
            warning.OnClick(nullptr);
        }
    }
    // The workers use warning and stop by reference, so they must be joined before these locals
    // go.
    stop = true;
    for (auto& w : workers) {
        w.join();
    }
    AnswerMessageBoxes(nullptr);
    EXPECT_EQ(torn, 0);
}
