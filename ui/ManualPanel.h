#pragma once
#include "platform/Paths.h"
#include "programme/CAudioProgram.h"
#include "ui/CDialog.h"

#include <memory>

class CContent;
class QPushButton;

// The modeless panel "Diffusion manuelle": up to nine buttons bound by the
// panel file to image or video files, "Ecran Noir" and "Retour Programme".
// UI thread only.

struct ManualButton
{
    uint32_t index;
    QPushButton* button; // null when the entry has no button
    char path[kMaxPath];
    char label[80];
};
constexpr int kManualButtonCount = 9;
extern ManualButton g_ManualButtons[kManualButtonCount];

// The open panel, kNoWindow when none is open.
extern HWND g_hManualPanel;
extern HINSTANCE g_hManualPanelInstance;
// The image or video the panel shows, null when none.
extern std::unique_ptr<CContent> g_ManualPanelItem;

enum : int
{
    IDC_MANUAL_GROUP = 1000,
    IDC_MANUAL_BLACK = 1001,
    IDC_MANUAL_PROGRAMME = 1003,
    IDC_MANUAL_FIRST_BUTTON = 1024, // to 1032
};
constexpr unsigned IDT_MANUAL_VIDEO = 1;

// The panel file: "/opt/Quorvel/Manuel.ini", or for tests the file named by
// QUORVEL_MANUAL_INI.
void GetManualPanelFile(char* out, size_t size);

// False when a panel is open; otherwise opens one owned by parent, built from
// the panel file as it stands.
bool OpenManualPanel(HWND parent, HINSTANCE instance);

intptr_t ManualPanelDlgProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam);
extern const DialogTemplate kManualPanelTemplate;
