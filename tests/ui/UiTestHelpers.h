#pragma once
#include "ui/CFolderBrowser.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

// Runs step on the UI thread every few milliseconds, from inside whatever
// modal loop runs, until it answers true. The timer belongs to the caller's
// scope, so a loop that never shows what step waits for cannot fire it late.
// A step not done within the deadline fails the test, and from then on every
// visible dialog is closed, so that the modal call under test returns instead
// of hanging the suite.
class ModalDriver
{
public:
    static constexpr int kDeadlineMs = 10000;

    explicit ModalDriver(std::function<bool()> step, int deadlineMs = kDeadlineMs) : m_step(std::move(step))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_step()) {
                m_done = true;
                m_timer.stop();
                m_deadline.stop();
            }
        });
        m_timer.start(5);
        // A timer of its own: Qt never fires a timer again while its handler
        // runs, and a step may be inside a modal loop of its own.
        m_deadline.setSingleShot(true);
        QObject::connect(&m_deadline, &QTimer::timeout, [this, deadlineMs] {
            if (!m_expired) {
                m_expired = true;
                ADD_FAILURE() << "the dialog the test drives was not answered within " << deadlineMs
                              << " ms; windows shown: " << VisibleWindowTitles();
                m_timer.stop();
            }
            CloseEveryDialog();
            m_deadline.start(5);
        });
        m_deadline.start(deadlineMs);
    }
    // The step has answered (never after the deadline).
    bool Done() const { return m_done; }

private:
    static std::string VisibleWindowTitles()
    {
        std::string titles;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible()) {
                titles += (titles.empty() ? "\"" : ", \"") + w->windowTitle().toStdString() + "\" (" +
                          w->metaObject()->className() + ")";
            }
        }
        return titles.empty() ? "none" : titles;
    }
    static void CloseEveryDialog()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) {
                d->done(QDialog::Rejected);
            }
        }
    }

    std::function<bool()> m_step;
    QTimer m_timer;
    QTimer m_deadline;
    bool m_done = false;
    bool m_expired = false;
};

// The visible top-level window of a type, or null.
template <class T> T* FindTopLevel()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) {
            return t;
        }
    }
    return nullptr;
}

// Answers every message box through answer instead of showing it; an empty
// function shows boxes again.
using BoxAnswer = std::function<int(QWidget* owner, const char* text, const char* caption, unsigned type)>;
inline void AnswerMessageBoxes(BoxAnswer answer)
{
    struct Hook final : CMessageBoxHook
    {
        BoxAnswer answer;
        int Answer(QWidget* owner, const char* text, const char* caption, unsigned type) override
        {
            return answer(owner, text, caption, type);
        }
    };
    static Hook s_hook;
    s_hook.answer = std::move(answer);
    InstallMessageBoxHook(s_hook.answer ? &s_hook : nullptr);
}

// A ModalDriver step that acts on the next visible dialog of type T on every
// tick until that dialog has closed: an action that the dialog does not take
// yet (a chooser still listing its folder) is simply tried again.
template <class T> std::function<bool()> UntilClosed(std::function<void(T*)> act)
{
    auto seen = std::make_shared<bool>(false);
    return [seen, act = std::move(act)] {
        T* d = FindTopLevel<T>();
        if (!d) {
            return *seen;
        }
        *seen = true;
        act(d);
        return false;
    };
}

// Picks path in the next file chooser: types it into the chooser's name field
// and accepts, so that the choice never depends on the chooser's own listing
// of the folder (made on a thread of its own). title, when given, receives
// the chooser's title.
inline std::function<bool()> PickFile(const QString& path, QString* title = nullptr)
{
    return UntilClosed<QFileDialog>([path, title](QFileDialog* d) {
        if (title) {
            *title = d->windowTitle();
        }
        auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name) {
            ADD_FAILURE() << "the file chooser has no name field";
            d->reject();
            return;
        }
        if (name->text() != path) {
            name->setText(path);
        }
        static_cast<QDialog*>(d)->accept(); // QFileDialog::accept, which checks the name
    });
}

// Chooses path (or, when empty, what the browser selects) in the next folder
// browser and presses OK.
inline std::function<bool()> PickFolder(const QString& path, QString* title = nullptr)
{
    return UntilClosed<CFolderBrowser>([path, title](CFolderBrowser* b) {
        if (title) {
            *title = b->windowTitle();
        }
        if (!path.isEmpty() && b->SelectedPath() != path) {
            b->Select(path);
        }
        b->OkButton()->click();
    });
}
