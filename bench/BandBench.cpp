// CPU of the scrolling-text band on its own: a ticker with the [Synthe]
// defaults over a 1920x1080 window, scrolling a long text full width for a
// while, its pictures painted by the user-interface thread. Prints the CPU
// share of one core, the steps made, the pictures made per step and how many
// were replaced before the window took them. Runs on the platform Qt picks
// (offscreen without a display; under Xvfb with DISPLAY set).
//
//   BandBench [seconds, default 20]

#include "visual/CLayerWindow.h"
#include "visual/CSynthe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The event loop for a while, sleeping between events as the program does.
void RunFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    QApplication app(argc, argv);

    QWidget video;
    video.setWindowFlags(Qt::FramelessWindowHint);
    video.setGeometry(0, 0, 1920, 1080);
    video.show();

    SyntheConfig config;
    config.Mode = kSyntheTicker;
    config.PctLarg = 90;
    config.PctHaut = 6;
    config.PctPosX = 8;
    config.PctPosY = 87;
    config.Style.FondCoul = 0x00804000;
    config.Style.TextCoul = 0x00FFFFFF;
    config.Style.PctAlpha = 60;
    std::strcpy(config.Style.FontName, "Arial");
    config.Vitesse = 7;
    config.PerfsMax = true;

    CSynthe band;
    if (!band.Create(&video, &config)) {
        std::fprintf(stderr, "no band\n");
        return 1;
    }
    std::string text;
    while (text.size() < 2000) {
        text += "Bienvenue dans notre magasin : promotions de la semaine au rayon frais, à tous les étages. ";
    }
    band.LoadTexts(text.c_str(), nullptr);
    band.Enable(true);

    // Let the first characters in, then measure.
    RunFor(1000);
    const auto link = band.TextLayer();
    const uint64_t posted0 = link->FramesPosted();
    const uint64_t dropped0 = link->FramesDropped();
    const int pos0 = band.ScrollPosition();
    const uint32_t first0 = band.FirstIndex();
    const double cpu0 = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    RunFor(seconds * 1000);
    const double cpu = CpuSeconds() - cpu0;
    const double wallS = double(wall.elapsed()) / 1000.0;
    const uint64_t posted = link->FramesPosted() - posted0;
    const uint64_t dropped = link->FramesDropped() - dropped0;
    band.Enable(false);
    std::printf("band 1728x64 over 1920x1080 (%s): %.1f s, CPU %.1f %% of one core, %llu steps (%.0f/s), "
                "1 picture per step, %llu replaced before shown, %.2f ms per pixel, moved %d px + %u chars\n",
                qPrintable(QGuiApplication::platformName()), wallS, 100.0 * cpu / wallS,
                static_cast<unsigned long long>(posted), double(posted) / wallS,
                static_cast<unsigned long long>(dropped), band.MsPerPixel(), pos0 - band.ScrollPosition(),
                band.FirstIndex() - first0);
    return 0;
}
