#pragma once
#include "ui/MessageBox.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

// Runs step on the UI thread every few milliseconds, from inside whatever
// modal loop runs, until it answers true. The timer belongs to the caller's
// scope, so a loop that never shows what step waits for cannot fire it late.
class ModalDriver
{
public:
    explicit ModalDriver(std::function<bool()> step) : m_step(std::move(step))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_step()) {
                m_timer.stop();
            }
        });
        m_timer.start(5);
    }
    bool Done() const { return !m_timer.isActive(); }

private:
    std::function<bool()> m_step;
    QTimer m_timer;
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
