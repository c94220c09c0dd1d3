#include "TestDisplay.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace {

// Mesa unloads its software GL driver when the X connection closes, and with
// it the globals that hold the driver's one-time set-up: LeakSanitizer then
// reports that memory as lost in an unknown module, where no suppression can
// name it. Loaded once more here and never unloaded, the driver's globals
// stay and its memory is seen as held.
void KeepGlDriverLoaded()
{
    (void)::dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
}

} // namespace

// One QApplication per test process. Discovery runs the executable without the
// test's environment, so the offscreen platform is chosen here when no display
// platform was asked for. A test executable that draws into native windows
// defines QuorvelTestNeedsDisplay and gets a private Xvfb for its run.
int main(int argc, char** argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i) {
        listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;
    }
    // QUORVEL_TEST_KEEP_DISPLAY: a parent test already gave this run the X
    // server it needs (two monitors, for instance).
    const bool keepDisplay = std::getenv("QUORVEL_TEST_KEEP_DISPLAY") != nullptr;
    const bool display = !listing && QuorvelTestNeedsDisplay && QuorvelTestNeedsDisplay(argc, argv);
    if (display && !keepDisplay) {
        StartTestDisplay();
    }
    if (!listing && (display || keepDisplay)) {
        KeepGlDriverLoaded();
    }
    if (!std::getenv("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    int rc;
    {
        QApplication app(argc, argv);
        std::setlocale(LC_ALL, "C");
        rc = RUN_ALL_TESTS();
    }
    StopTestDisplay();
    return rc;
}
