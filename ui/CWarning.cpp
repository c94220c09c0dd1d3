/*
 * Passes a warning text from any thread to the UI thread through a mutex-guarded buffer. SetText
 * touches no widget; the icon appears when the UI thread next calls Update, and OnClick shows the
 * text and clears it.
 */
#include "ui/CWarning.h"

#include "platform/Paths.h"
#include "ui/MessageBox.h"

#include <QWidget>

#include <cstring>

CWarning* g_pWarning = nullptr;

bool CWarning::Attach(QWidget* icon)
{
    m_pIcon = icon;
    return true;
}

bool CWarning::SetText(const char* text)
{
    std::scoped_lock lock(m_cs);
    CopyText(m_szText, sizeof m_szText, text ? text : "");
    ++m_nSerial;
    return true;
}

bool CWarning::Update()
{
    {
        std::scoped_lock lock(m_cs);
        if (m_szText[0] == '\0') {
            return false;
        }
    }
    if (m_pIcon) {
        m_pIcon->setEnabled(true);
        m_pIcon->show();
    }
    return true;
}

void CWarning::OnClick(QWidget* owner)
{
    char shown[sizeof m_szText];
    unsigned serial = 0;
    {
        std::scoped_lock lock(m_cs);
        std::memcpy(shown, m_szText, sizeof shown);
        serial = m_nSerial;
    }
    // Without the lock: a worker may set a new warning meanwhile.
    MessageBox(owner, shown, "ATTENTION", MB_OK);
    bool newer = false;
    {
        std::scoped_lock lock(m_cs);
        // The serial is compared, not the text, so the same text set again while the box was open
        // still counts as a new warning.
        if (m_nSerial == serial) {
            m_szText[0] = '\0';
        } else {
            newer = m_szText[0] != '\0';
        }
    }
    if (m_pIcon && !newer) {
        m_pIcon->setEnabled(false);
        m_pIcon->hide();
    }
}
