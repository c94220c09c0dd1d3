#include "ui/ProgramEntry.h"

#include "core/AppFolder.h"
#include "core/CAppcfg.h"
#include "core/Trace.h"
#include "platform/Profile.h"
#include "platform/TextFile.h"
#include "platform/Signals.h"
#include "platform/SingleInstance.h"
#include "streaming/CWaveRecorder.h"
#include "streaming/StreamSettings.h"
#include "ui/Agreement.h"
#include "ui/CDialog.h"
#include "ui/MainWindow.h"
#include "ui/MessageBox.h"
#include "ui/ProgrammeDialog.h"
#include "ui/QtTranslations.h"
#include "ui/TextsEditorDialog.h"

#include <QApplication>
#include <QLocale>

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A normal end (close box, end of session, a termination signal) is a
// success for a service manager; only a start that could not happen is not.
// A refused agreement and a second instance are normal ends too.
constexpr int kExitNormalEnd = 0;
constexpr int kExitStartFailed = 1;
// The display went away under the running player.
constexpr int kExitDisplayLost = 1;

// Qt ends the process with exit() from inside the main window's loop when its
// connection to the X server breaks. The mixer, the engine and the other
// workers still run then, and the globals' destructors would run under them
// (seen: a corrupted heap and an abort). Registered with atexit just before
// the loop, this runs before those destructors and ends the process at once.
std::atomic<bool> s_bInMainLoop{false};

void EndAtOnceFromTheMainLoop()
{
    if (!s_bInMainLoop.load()) {
        return;
    }
    static const char kDisplayLost[] = "Quorvel : la connexion à l'affichage est perdue, arrêt\n";
    std::fputs(kDisplayLost, stderr);
    Trace(true, "%s", kDisplayLost);
    TraceClose();
    std::_Exit(kExitDisplayLost);
}

// The capture asks for its boxes on the user-interface thread or on its
// worker under its lock: the box is queued to this thread and the caller goes
// on at once.
class CQueuedRecorderBox final : public CRecorderMessageBox
{
public:
    void Show(const char* text, const char* caption) override
    {
        QMetaObject::invokeMethod(
            qApp,
            [t = std::string(text ? text : ""), c = std::string(caption ? caption : "")] {
                MessageBox(nullptr, t.c_str(), c.c_str(), MB_OK);
            },
            Qt::QueuedConnection);
    }
};
CQueuedRecorderBox s_RecorderBox;

// What the settings layer refused or did without goes to the trace log, and
// to the standard error (a service's journal) since the first settings writes
// come before the main window opens the log.
class CTracedProfileReport final : public CProfileReport
{
public:
    void Report(const char* text) override
    {
        const std::string line = EscapeControlBytes(text ? text : "");
        std::fprintf(stderr, "%s\n", line.c_str());
        Trace(true, "%s\n", line.c_str());
    }
};
CTracedProfileReport s_ProfileReport;

} // namespace

int ProgramEntry(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Qt takes the user's locale; numbers stay in the C locale, text keeps
    // the locale's encoding.
    std::setlocale(LC_NUMERIC, "C");
    InstallQtTranslations(QLocale::system());

    if (!SetAppDirFromCurrentDirectory()) {
        MessageBox(nullptr,
                   "Le chemin du répertoire courant est trop long ou illisible : "
                   "Quorvel ne peut pas démarrer depuis ce répertoire.",
                   "Quorvel", MB_OK | MB_ICONERROR);
        return kExitStartFailed;
    }

    InstallProfileReport(&s_ProfileReport);
    g_Appcfg.Load(g_szAppDir);
    InstallStreaming(g_Appcfg.IniPath);

    if (!g_Appcfg.Cluf) {
        if (!ShowAgreement()) {
            return kExitNormalEnd;
        }
        g_Appcfg.WriteCluf();
    }

    // Another instance runs: end without a window, saying why in the trace
    // log and on the standard error.
    if (!AcquireSingleInstance("Quorvel_MUTEX", g_szAppDir)) {
        static const char kAlreadyRunning[] = "Quorvel est déjà lancé : cette instance s'arrête\n";
        std::fputs(kAlreadyRunning, stderr);
        TraceInit(g_szAppDir, "Quorvel.log", g_Appcfg.ActiverTraces);
        if (TraceOpen()) {
            Trace(true, "%s", kAlreadyRunning);
            TraceClose();
        }
        return kExitNormalEnd;
    }

    // The media framework is initialised here once the video output is part
    // of the build.

    // The continuous programmes' settings dialogs.
    InstallProgrammeDialogs(&g_UiProgrammeDialogs);
    InstallRecorderMessageBox(&s_RecorderBox);
    // The scrolling texts' editor of the video output's band.
    InstallTextsEditor();

    // The session's end (and Ctrl+C) closes the main window as its close box
    // does, so the settings are saved.
    InstallTerminationSignals([](int) { MainRequestClose(); });
    static const bool s_bRegistered = std::atexit(EndAtOnceFromTheMainLoop) == 0;
    (void)s_bRegistered;
    s_bInMainLoop = true;
    DialogBoxParam(MainWindowTemplate(), nullptr, MainDlgProc, 0);
    s_bInMainLoop = false;
    RemoveTerminationSignals();
    InstallRecorderMessageBox(nullptr);
    return kExitNormalEnd;
}
