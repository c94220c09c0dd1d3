/*
 * Lets the operator interrupt the running programme with one image, one video or a black screen,
 * and hand the output back afterwards. WM_INITDIALOG reads the panel file into g_ManualButtons,
 * and a click comes back to ManualPanelDlgProc as a WM_COMMAND. At most one item exists at a time,
 * in g_ManualPanelItem, and the timer is started only for videos. The button, timer and close
 * handlers call EndItem before they change the programme's pause state, so the old item has
 * stopped by then.
 */
#include "ui/ManualPanel.h"

#include "core/CAppcfg.h"
#include "core/MediaType.h"
#include "platform/Profile.h"
#include "programme/ProgrammeControl.h"
#include "schedule/VideoMngrLink.h"
#include "ui/DialogLook.h"
#include "visual/CContent.h"
#include "visual/CVideoMngr.h"

#include <QGroupBox>
#include <QPushButton>

#include <cstdlib>
#include <iterator>

ManualButton g_ManualButtons[kManualButtonCount] = {};
HWND g_hManualPanel = kNoWindow;
HINSTANCE g_hManualPanelInstance = nullptr;
// Defined here, where CContent is a complete type: the header only declares the class, and
// unique_ptr needs the full definition to delete it.
std::unique_ptr<CContent> g_ManualPanelItem;

namespace {

const char kManualPanelFile[] = "/opt/Quorvel/Manuel.ini";
// The caption height the button stacking leaves out of the group's height.
constexpr int kCaptionHeight = 23;

const DialogItem kItems[] = {
    {Ctl::GroupBox, IDC_MANUAL_GROUP, "Cliquer pour diffuser", 7, 7, 208, 202},
    {Ctl::Button, IDC_MANUAL_BLACK, "Ecran Noir", 230, 20, 130, 20},
    {Ctl::Button, IDC_MANUAL_PROGRAMME, "Retour Programme", 230, 50, 130, 20},
};

void PauseProgramme(bool pause)
{
    if (CVideoMngrLink* link = GetVideoLink()) {
        (void)link->PauseProgramManual(pause);
    }
}

// Stops and forgets the current item and the timer that follows a video.
void EndItem()
{
    if (g_ManualPanelItem) {
        g_ManualPanelItem->Stop();
        g_ManualPanelItem.reset();
    }
    // The timer goes with the item, so the polling started for a video does not run on into an
    // image shown next.
    if (CDialog* panel = CDialog::FromHandle(g_hManualPanel)) {
        panel->KillTimer(IDT_MANUAL_VIDEO);
    }
}

// A restart of the video output takes the window the item plays in: the item
// ends with it. The new output's programme starts unpaused.
class ManualItemEnder final : public CVideoOutputUser
{
public:
    void OnVideoOutputClosing() override { EndItem(); }
};
ManualItemEnder s_ItemEnder;

void FillScreenBlack()
{
    // The cast gives null both without a link and for a link that is not a CVideoMngr; nothing is
    // filled then.
    if (auto* mngr = dynamic_cast<CVideoMngr*>(GetVideoLink())) {
        mngr->GetVideoOut().FillBlack();
    }
}

void BuildButtons(CDialog* dlg)
{
    char file[kMaxPath];
    GetManualPanelFile(file, sizeof file);
    QWidget* group = dlg->Item(IDC_MANUAL_GROUP);
    const int w = group->width() - 10;
    // Nine rows share what is left after the caption and 50 pixels, which cover the nine 5-pixel
    // gaps with 5 to spare. A group 343 high gives (343 - 23 - 50) / 9 = 30 per button.
    const int h = (group->height() - kCaptionHeight - 50) / 9;
    // Window-rectangle differences, used as positions in the client area.
    const QPoint groupTopLeft = group->mapToGlobal(QPoint(0, 0));
    const QPoint panelTopLeft = dlg->frameGeometry().topLeft();
    const int x = groupTopLeft.x() - panelTopLeft.x() + 5;
    int y = groupTopLeft.y() - panelTopLeft.y();
    for (int k = 0; k < kManualButtonCount; ++k) {
        ManualButton& entry = g_ManualButtons[k];
        entry.index = uint32_t(k);
        // Pointers left by a panel that was destroyed with its owner are overwritten, not deleted:
        // Qt deleted those buttons with their parent.
        entry.button = nullptr;
        entry.path[0] = '\0';
        entry.label[0] = '\0';
        // The gap is added before the path is known, so an entry without a path still takes 5
        // pixels but no button height. With h = 30 and Bouton2 empty, the first button sits 5
        // below the start and the third 45.
        y += 5;
        char section[16];
        FormatText(section, sizeof section, "Bouton%d", k + 1);
        ProfileReadString(section, "Path", "", entry.path, sizeof entry.path, file);
        if (entry.path[0] == '\0') {
            continue;
        }
        ProfileReadString(section, "Nom", "", entry.label, sizeof entry.label, file);
        auto* b = new QPushButton(QString::fromUtf8(entry.label), dlg);
        b->setObjectName(QStringLiteral("ctl%1").arg(IDC_MANUAL_FIRST_BUTTON + k));
        b->setAutoDefault(false);
        b->setGeometry(x, y, w, h);
        b->show();
        const int id = IDC_MANUAL_FIRST_BUTTON + k;
        // The click travels as a message with the id in the low word. BN_CLICKED is 0, so wParam
        // equals the id, as the tests in ManualPanelDlgProc need: Bouton3 sends 1026, which
        // becomes index 2 again.
        QObject::connect(b, &QPushButton::clicked, dlg,
                         [dlg, id] { dlg->Send(WM_COMMAND, MakeWParam(unsigned(id), BN_CLICKED), id); });
        entry.button = b;
        y += h;
    }
}

void DestroyButtons()
{
    for (ManualButton& entry : g_ManualButtons) {
        delete entry.button;
        entry.button = nullptr;
    }
}

// A panel button: the programme is paused and the entry's image stays, or its
// video plays to its end, followed by the 200 ms timer. Any other kind of
// file leaves the programme paused on its last picture.
void OnButton(CDialog* dlg, int k)
{
    EndItem();
    if (!GetVideoLink()) {
        return;
    }
    const char* path = g_ManualButtons[k].path;
    const MediaType type = GetFileMediaType(path);
    PauseProgramme(true);
    CVideoMngr* mngr = dynamic_cast<CVideoMngr*>(GetVideoLink());
    const VideoWindowId output = mngr ? mngr->GetVideoOut().GetVideoWindowId() : kNoVideoWindow;
    if (type == kMediaVideo) {
        g_ManualPanelItem = std::make_unique<CContentVideo>(output, path, 0.0f, g_Appcfg.Renderer);
    } else if (type == kMediaImage) {
        g_ManualPanelItem = std::make_unique<CContentImage>(output, path, 0, 0x000000);
    } else {
        return;
    }
    g_ManualPanelItem->Start();
    if (type == kMediaVideo) {
        dlg->SetTimer(IDT_MANUAL_VIDEO, 200);
    }
}

void OnVideoTimer()
{
    // Ticks during the video change nothing; the first one that finds it finished ends the item
    // and resumes the programme.
    if (!g_ManualPanelItem || !g_ManualPanelItem->IsFinished()) {
        return;
    }
    EndItem();
    PauseProgramme(false);
}

} // namespace

const DialogTemplate kManualPanelTemplate = {
    "Diffusion manuelle", 375, 234, "MS Sans Serif", 8, kDlgSysMenu | kDlgLook, kItems, std::size(kItems)};

void GetManualPanelFile(char* out, size_t size)
{
    const char* test = std::getenv("QUORVEL_MANUAL_INI");
    CopyText(out, size, test && *test ? test : kManualPanelFile);
}

bool OpenManualPanel(HWND parent, HINSTANCE instance)
{
    // A panel that went with its owner counts as closed.
    if (g_hManualPanel != kNoWindow && CDialog::FromHandle(g_hManualPanel)) {
        return false;
    }
    g_hManualPanelInstance = instance;
    InstallVideoOutputUser(&s_ItemEnder);
    auto* owner = qobject_cast<QWidget*>(MessageReceiver(parent));
    // g_hManualPanel is set not here but by WM_INITDIALOG in the dialog procedure.
    CreateDialogParam(kManualPanelTemplate, owner, ManualPanelDlgProc, 0);
    return true;
}

intptr_t ManualPanelDlgProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    (void)lParam;
    switch (message) {
    case WM_INITDIALOG:
        g_hManualPanel = dlg->Handle();
        BuildButtons(dlg);
        return 1;
    case WM_COMMAND:
        if (wParam == uintptr_t(IDC_MANUAL_BLACK)) {
            EndItem();
            if (GetVideoLink()) {
                PauseProgramme(true);
                FillScreenBlack();
            }
        } else if (wParam == uintptr_t(IDC_MANUAL_PROGRAMME)) {
            EndItem();
            PauseProgramme(false);
        } else if (wParam >= uintptr_t(IDC_MANUAL_FIRST_BUTTON) &&
                   wParam < uintptr_t(IDC_MANUAL_FIRST_BUTTON + kManualButtonCount)) {
            OnButton(dlg, int(wParam) - IDC_MANUAL_FIRST_BUTTON);
        }
        // Enter (IDOK) and Escape (IDCANCEL) do nothing.
        return 1;
    case WM_TIMER:
        if (wParam == IDT_MANUAL_VIDEO) {
            OnVideoTimer();
            return 1;
        }
        return 0;
    case WM_CLOSE:
        EndItem();
        PauseProgramme(false);
        // Qt deletes a window's child buttons with it, so they are removed and their pointers
        // cleared while the window still exists.
        DestroyButtons();
        // Cleared only after EndItem, which needs the handle to find the panel and stop its timer.
        g_hManualPanel = kNoWindow;
        DestroyWindow(dlg);
        return 1;
    case WM_CTLCOLOREDIT:
        return kSystemColours; // the edits keep the system's colours
    default:
        return 0;
    }
}
