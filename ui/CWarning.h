#pragma once
#include "core/WarningLink.h"

#include <cstdint>
#include <mutex>

class QWidget;

// One pending warning for the operator: a hidden icon of the main window is
// shown while a warning waits, and a click on it shows the text and puts the
// icon away. SetText may be called from any thread; the rest runs on the UI
// thread.
class CWarning : public IWarningSink
{
public:
    CWarning() = default;
    ~CWarning() override = default;
    CWarning(const CWarning&) = delete;
    CWarning& operator=(const CWarning&) = delete;

    bool Attach(QWidget* icon);
    // The text replaces the waiting warning (cut to 1023 bytes at a character
    // boundary). Any thread.
    bool SetText(const char* text) override;
    // Shows and enables the icon while a warning waits; false when none does.
    bool Update();
    // Shows the waiting text in a box captioned "ATTENTION"; once closed, the
    // icon is put away and the text emptied, unless a newer warning arrived
    // while the box was open: that one stays and keeps the icon up.
    void OnClick(QWidget* owner);

private:
    std::recursive_mutex m_cs;
    char m_szText[1024] = {};   // guarded by m_cs
    unsigned m_nSerial = 0;     // guarded by m_cs; counts SetText calls
    QWidget* m_pIcon = nullptr; // UI thread only
};

extern CWarning* g_pWarning;
