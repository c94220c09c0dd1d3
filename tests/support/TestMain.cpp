#include <QApplication>
#include <gtest/gtest.h>
#include <clocale>
#include <cstdlib>

// One QApplication per test process. Discovery runs the executable without the
// test's environment, so the offscreen platform is chosen here when no display
// platform was asked for.
int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    std::setlocale(LC_ALL, "C");
    return RUN_ALL_TESTS();
}
