#pragma once
#include "support/Pump.h"
#include "support/TestDisplay.h"
#include "support/TestMedia.h"
#include "core/WarningLink.h"
#include "visual/VideoSurface.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// Records the warnings raised while it is installed.
class RecordingWarnings : public IWarningSink
{
public:
    RecordingWarnings() { InstallWarningSink(this); }
    ~RecordingWarnings() override { InstallWarningSink(nullptr); }
    bool SetText(const char* text) override
    {
        std::scoped_lock lock(m_lock);
        m_texts.emplace_back(text);
        return true;
    }
    std::vector<std::string> Texts()
    {
        std::scoped_lock lock(m_lock);
        return m_texts;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_texts;
};

// A shown native window of 320x240 registered for the players.
class VideoWindowFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!TestDisplayRunning()) {
            GTEST_SKIP() << "no Xvfb";
        }
        m_pWindow = std::make_unique<QWidget>();
        m_pWindow->setAttribute(Qt::WA_NativeWindow);
        m_pWindow->setGeometry(40, 40, 320, 240);
        m_pWindow->setStyleSheet("background: black");
        m_pWindow->show();
        PumpFor(100);
        m_id = RegisterVideoWindow(m_pWindow.get());
    }

    // The colour at the window's centre as the X server shows it.
    QRgb CentrePixel()
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        const QImage image = screen->grabWindow(m_pWindow->winId()).toImage();
        return image.isNull() ? 0 : image.pixel(image.width() / 2, image.height() / 2);
    }

    // The same through the native window Qt holds now (which replaces the
    // widget's first one after some changes of its flags).
    QRgb NativePixel()
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        const QImage image = screen->grabWindow(m_pWindow->windowHandle()->winId()).toImage();
        return image.isNull() ? 0 : image.pixel(image.width() / 2, image.height() / 2);
    }

    std::unique_ptr<QWidget> m_pWindow;
    VideoWindowId m_id = kNoVideoWindow;
};

inline bool IsBlue(QRgb c)
{
    return qBlue(c) > 180 && qRed(c) < 80 && qGreen(c) < 80;
}
inline bool IsRed(QRgb c)
{
    return qRed(c) > 180 && qBlue(c) < 80 && qGreen(c) < 80;
}
inline bool IsGreen(QRgb c)
{
    return qGreen(c) > 180 && qRed(c) < 80 && qBlue(c) < 80;
}
inline bool IsYellow(QRgb c)
{
    return qRed(c) > 180 && qGreen(c) > 180 && qBlue(c) < 80;
}
