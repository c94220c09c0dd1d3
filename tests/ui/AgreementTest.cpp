/*
 * Checks that the licence agreement shows the text of CLUF.txt, returns the user's choice, and
 * refuses when there is no text to show. The fixture makes a temporary folder the current
 * directory and records message boxes instead of showing them. ShowAndClick drives the modal
 * dialog from a callback while ShowAgreement blocks, leaving what it saw in the fixture's fields
 * for the test to compare.
 */
#include "ui/Agreement.h"

#include "core/Helpers.h"
#include "support/Fifo.h"
#include "support/TempAppFolder.h"
#include "UiTestHelpers.h"
#include "ui/CDialog.h"
#include "ui/MessageBox.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Runs each test in a fresh application folder as the current directory.
class Agreement : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The current directory belongs to the whole process, so it has to be put back for the
        // tests that follow.
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(dir.Path());
        AnswerMessageBoxes([this](QWidget*, const char* text, const char* caption, unsigned) {
            boxes.push_back(std::string(caption) + ": " + text);
            return int(IDOK);
        });
    }
    void TearDown() override
    {
        // The handler captures this fixture and must not outlive it. The directory is left before
        // dir is destroyed, since members go after TearDown.
        AnswerMessageBoxes(nullptr);
        std::filesystem::current_path(m_previous);
    }
    // Waits for the agreement with its text loaded, notes the text, then
    // clicks the button.
    bool ShowAndClick(int buttonId)
    {
        // The driver must exist before ShowAgreement blocks. Returning false means the dialog is
        // not ready and the callback has to be tried again.
        ModalDriver driver([&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* dlg = qobject_cast<CDialog*>(w);
                if (!dlg || !dlg->isVisible() || dlg->windowTitle() != "CLUF") {
                    continue;
                }
                auto* edit = dlg->ItemAs<QPlainTextEdit>(1001);
                // The window can be visible before its text has arrived; clicking now would record
                // an empty text.
                if (edit->toPlainText().isEmpty()) {
                    return false;
                }
                // Everything is noted before the click, because the click ends the dialog.
                shownText = edit->toPlainText().toStdString();
                modality = dlg->windowModality();
                if (const char* shots = std::getenv("QUORVEL_SCREENSHOTS")) {
                    dlg->grab().save(QString::fromLocal8Bit(shots) + "/agreement.png");
                }
                QTest::mouseClick(dlg->ItemAs<QPushButton>(buttonId), Qt::LeftButton);
                return true;
            }
            return false;
        });
        return ShowAgreement();
    }

    TempAppFolder dir;
    std::vector<std::string> boxes;
    std::string shownText;
    // Starts at a value the test does not expect, so the check fails if the dialog was never
    // examined.
    Qt::WindowModality modality = Qt::ApplicationModal;

private:
    std::filesystem::path m_previous;
};

} // namespace

TEST_F(Agreement, AcceptAndRefuse)
{
    ASSERT_TRUE(dir.Write("CLUF.txt", "Licence\r\nArticle 1\r\n"));
    EXPECT_TRUE(ShowAndClick(1003));
    EXPECT_EQ(shownText, "Licence\nArticle 1\n");
    EXPECT_EQ(modality, Qt::NonModal); // its own loop, no owner
    // The same file is shown again: the earlier acceptance does not answer for this call.
    EXPECT_FALSE(ShowAndClick(1004));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Agreement, Cp1252TextIsShownReadable)
{
    // The byte E9 is é in code page 1252 but is not valid UTF-8 here, so the expected text below
    // only appears after a conversion.
    ASSERT_TRUE(dir.Write("CLUF.txt", "Contrat de licence d'utilisateur final \xE9t\xE9\r\n"));
    EXPECT_TRUE(ShowAndClick(1003));
    EXPECT_EQ(shownText, "Contrat de licence d'utilisateur final été\n");
}

TEST_F(Agreement, TextThatCannotBeShownRefuses)
{
    struct Case
    {
        const char* name;
        std::function<void()> prepare;
        const char* box; // null: no box
    };
    // An empty file refuses silently, unlike the others. The last case is one byte over the limit,
    // the smallest size that must fail.
    const Case cases[] = {
        {"missing", [] {}, "Quorvel: Impossible d'accéder au CLUF"},
        {"empty", [this] { dir.Write("CLUF.txt", ""); }, nullptr},
        {"folder", [this] { std::filesystem::create_directory(dir.File("CLUF.txt")); },
         "Quorvel: Impossible de lire le CLUF"},
        {"fifo", [this] { ASSERT_TRUE(MakeFifo(dir.File("CLUF.txt"))); }, "Quorvel: Impossible de lire le CLUF"},
        {"too long", [this] { dir.Write("CLUF.txt", std::string(kMaxUserTextBytes + 1, 'a')); },
         "Quorvel: Impossible de lire le CLUF"},
    };
    for (const Case& c : cases) {
        // The previous case may have left a file, a folder or a FIFO under this name; remove_all
        // copes with each of them, and with nothing.
        std::filesystem::remove_all(dir.File("CLUF.txt"));
        boxes.clear();
        c.prepare();
        // A reader that waits on the FIFO is released after the deadline and fails the case.
        FifoReleaser releaser(std::chrono::seconds(3), {dir.File("CLUF.txt")});
        EXPECT_FALSE(ShowAgreement()) << c.name;
        EXPECT_FALSE(releaser.Released()) << c.name << ": the agreement waited on its file";
        if (c.box) {
            ASSERT_EQ(boxes.size(), 1u) << c.name;
            EXPECT_EQ(boxes[0], c.box) << c.name;
        } else {
            EXPECT_TRUE(boxes.empty()) << c.name;
        }
    }
}
