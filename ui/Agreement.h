#pragma once
#include <cstdint>

class CDialog;

// The end-user agreement, read from "CLUF.txt" in the current directory and
// shown in the system's own look. True when the operator accepted it; false
// when refused or when the text cannot be shown. UI thread.
bool ShowAgreement();

// Private message: load the text once the dialog's loop runs.
constexpr unsigned WMU_LOAD_AGREEMENT = 0x0400;

intptr_t AgreementDlgProc(CDialog* dlg, unsigned message, uintptr_t wParam, intptr_t lParam);
