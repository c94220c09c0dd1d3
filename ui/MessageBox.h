#pragma once
class QWidget;

// Message-box types (buttons and icon) and answers (IDOK, IDCANCEL, IDYES,
// IDNO of ui/CDialog.h).
enum : unsigned
{
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNO = 0x4,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
};

// The one way the interface shows a message: text and caption in UTF-8, as
// the system writes them. Window-modal on owner; without an owner it runs in a
// loop of its own. UI thread only.
int MessageBox(QWidget* owner, const char* text, const char* caption, unsigned type);

// Test seam: while one is installed, MessageBox asks it instead of showing a
// box and answers what it answers. UI thread only.
class CMessageBoxHook
{
public:
    virtual ~CMessageBoxHook() = default;
    virtual int Answer(QWidget* owner, const char* text, const char* caption, unsigned type) = 0;
};
// Null removes it; the caller keeps the instance alive while it is installed.
void InstallMessageBoxHook(CMessageBoxHook* hook);
