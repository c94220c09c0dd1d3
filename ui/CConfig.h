#pragma once
#include "core/CAppcfg.h"
#include "programme/CAudioProgram.h"
#include "ui/CDialog.h"

#include <QPointer>

// The modal dialog "Configuration": six tab pages that write into a working
// copy of the settings record as soon as a control changes. The dialog only
// answers whether the caller should apply the copy. UI thread only.
class CConfig
{
public:
    CConfig() = default;
    virtual ~CConfig() = default;
    CConfig(const CConfig&) = delete;
    CConfig& operator=(const CConfig&) = delete;

    // 0 at once while the dialog is open. Otherwise runs it on copy: 1 for
    // "Appliquer", 0 for "Annuler" or the close box.
    int Open(HWND parent, HINSTANCE instance, CAppcfg* copy);
    // Closes the page shown, then shows page index (of g_ConfigPages).
    void ShowPage(int index);
    void ClosePage();

    CAppcfg* Copy() const { return m_pCopy; }
    CDialog* Dialog() const { return m_pDlg; }
    CDialog* Page() const { return m_pPage; }
    int PageIndex() const { return m_nPage; }
    HINSTANCE Instance() const { return m_hInstance; }

private:
    friend intptr_t ConfigDlgProc(CDialog*, unsigned, uintptr_t, intptr_t);

    CAppcfg* m_pCopy = nullptr; // the caller's
    QPointer<CDialog> m_pDlg;   // null while closed: the one-instance guard
    HINSTANCE m_hInstance = nullptr;
    int m_nPage = -1;
    QPointer<CDialog> m_pPage;
};

extern CConfig g_Config;
// The controller whose dialog is open; the pages reach the copy through it.
extern CConfig* g_pActiveConfig;

// One tab of the dialog.
struct ConfigPage
{
    char text[20];
    const DialogTemplate* tpl;
    DLGPROC proc;
};
constexpr int kConfigPageCount = 6;
extern ConfigPage g_ConfigPages[kConfigPageCount];

// Control ids of the frame.
enum : int
{
    IDC_CONFIG_TABS = 1000,
    IDC_CONFIG_FRAME = 1001,
};

intptr_t ConfigDlgProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam);
extern const DialogTemplate kConfigTemplate;

// The pages.
intptr_t AudioPageProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam);
intptr_t VideoPageProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam);
intptr_t JinglesPageProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam);
intptr_t LogoPageProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam);
intptr_t TickerPageProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam);
intptr_t AboutPageProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam);
extern const DialogTemplate kAudioPageTemplate;
extern const DialogTemplate kVideoPageTemplate;
extern const DialogTemplate kJinglesPageTemplate;
extern const DialogTemplate kLogoPageTemplate;
extern const DialogTemplate kTickerPageTemplate;
extern const DialogTemplate kAboutPageTemplate;

// [General] SiteFabricant: the maker's web site, opened from "A propos".
void GetMakerWebSite(char* out, uint32_t size);
// Opens a web site address read from the settings on the desktop: only an
// http or https address with a host; anything else (a file, another
// program's scheme) is traced and not opened. True when it was handed over.
bool OpenWebSite(const char* address);
// The user guide's path in the application folder; false when it does not
// fit into out (260 bytes).
bool GetUserGuidePath(char* out, size_t size);
