/*
 * Chooses the sound file to loop and plays it on a test mixer on request. The caller's field is
 * reached through the dialog's user data and written only on closing, when the edit's text
 * differs. The test button switches between starting and freeing one looped sound, tracked by
 * s_bTestRunning and s_nTestSlot; closing stops the mixer before the result is settled.
 */
#include "ui/LoopFileDialog.h"

#include "audio/CMixout.h"
#include "core/CAppcfg.h"
#include "platform/WaveDevice.h"
#include "ui/DialogLook.h"
#include "ui/FilePickers.h"

#include <QWidget>

#include <cstring>

namespace {

enum : int
{
    IDC_TEST = 1001,
    IDC_BROWSE = 1121,
    IDC_FILE = 1123,
};

const DialogItem kItems[] = {
    {Ctl::Static, -1, "Fichier son joué en boucle", 7, 7, 200, 10},
    {Ctl::Edit, IDC_FILE, "", 7, 19, 216, 13, kReadOnly},
    {Ctl::Button, IDC_BROWSE, "...", 227, 19, 20, 13},
    {Ctl::Button, IDC_TEST, "Tester", 197, 39, 50, 14},
};

// The test of the one dialog open at a time (user-interface thread only).
bool s_bTestRunning = false;
// The slot of the sound being tested; 0 when there is none.
int s_nTestSlot = 0;

// The closing path's stop: it is also called when no test runs, and it leaves the button's caption
// alone because the dialog is about to end.
void StopTest()
{
    g_LoopFileTestMixer.StopAll();
    g_LoopFileTestMixer.Stop();
    s_nTestSlot = 0;
    s_bTestRunning = false;
}

} // namespace

const DialogTemplate kLoopFileDialogTemplate = {
    "PAD audio", 254, 60, "MS Sans Serif", 8, kDlgSysMenu | kDlgLook, kItems, std::size(kItems)};

intptr_t LoopFileDialogProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    auto* file = reinterpret_cast<char*>(dlg->UserData());
    switch (message) {
    case WM_INITDIALOG:
        // These two outlive the dialog, so each opening puts them back to the idle state.
        s_bTestRunning = false;
        s_nTestSlot = 0;
        if (lParam) {
            dlg->SetUserData(lParam);
            SetDlgItemText(dlg, IDC_FILE, reinterpret_cast<const char*>(lParam));
        }
        return 1;
    case WM_COMMAND:
        if (wParam == IDC_BROWSE) {
            char chosen[kMaxPath] = {};
            if (ChooseFile(dlg, chosen, "Fichiers audio (*.mp3;*.mp2;*.wav)|*.mp3;*.mp2;*.wav|",
                           "Choisir le fichier musique", 0, nullptr)) {
                SetDlgItemText(dlg, IDC_FILE, chosen);
            }
            return 1;
        }
        if (LoWord(wParam) == IDC_TEST) {
            if (!s_bTestRunning) {
                // The mixer must run before a sound can be given a slot on it.
                g_LoopFileTestMixer.Start(FindWaveOutDevice(g_Appcfg.DeviceOut), g_Appcfg.GetMixBufferCount(),
                                          g_Appcfg.GetMixBufferMs(), 0);
                char path[kMaxPath];
                // Takes the path from the edit, not from the caller's field, so a file just chosen
                // can be heard before it is stored.
                GetDlgItemText(dlg, IDC_FILE, path, sizeof path);
                PlayOptions options;
                options.levelDb = g_Appcfg.Music;
                options.loop = true;
                options.notifyWnd = dlg->Handle();
                options.notifyMsg = WMU_TEST_SOUND_END;
                s_nTestSlot = g_LoopFileTestMixer.PlayInGroup(path, options).slot;
                // Nothing was started: the mixer is stopped again, and as the caption and the flag
                // are still those of the idle state, the next click tries afresh.
                if (s_nTestSlot == 0) {
                    g_LoopFileTestMixer.Stop();
                    return 1;
                }
                SetDlgItemText(dlg, IDC_TEST, "Stop");
                s_bTestRunning = true;
            } else {
                // Frees the looped sound while its slot number is still known, then stops the
                // mixer and clears the number.
                g_LoopFileTestMixer.FreeSlot(s_nTestSlot);
                g_LoopFileTestMixer.Stop();
                s_nTestSlot = 0;
                s_bTestRunning = false;
                SetDlgItemText(dlg, IDC_TEST, "Tester");
            }
            return 1;
        }
        return 0;
    case WM_CLOSE: {
        // Comes before the null check, so the test ends on both ways out.
        StopTest();
        if (!file) {
            EndDialog(dlg, 0);
            return 1;
        }
        char edited[kMaxPath];
        GetDlgItemText(dlg, IDC_FILE, edited, sizeof edited);
        if (std::strcmp(edited, file) != 0) {
            // Copies all kMaxPath bytes, the ones after the terminator included, so the field must
            // be that large.
            std::memcpy(file, edited, sizeof edited);
            EndDialog(dlg, 1);
        } else {
            EndDialog(dlg, 0);
        }
        return 1;
    }
    default:
        return 0; // WMU_TEST_SOUND_END included: a looped test never ends by itself
    }
}

intptr_t RunLoopFileDialog(HINSTANCE, HWND parent, char* file)
{
    auto* owner = qobject_cast<QWidget*>(MessageReceiver(parent));
    return DialogBoxParam(kLoopFileDialogTemplate, owner, LoopFileDialogProc,
                          reinterpret_cast<intptr_t>(file));
}
