#pragma once
#include <QStringList>

#include <cstdint>

class QWidget;

// The pickers behind every "..." button. Both run modally on the UI thread
// (window-modal on owner) and return a full path in the caller's buffer.

// filter: pairs of label and patterns, each followed by the separator, which
// is the filter's last character ("Images (*.png;*.jpg)|*.png;*.jpg|"). mode
// 0: the file must exist; 1: its folder must exist; other values: no check.
// initialFolder may be null. out (260 bytes) receives the chosen path; false
// on cancel, and out keeps what it held. Choosing a file makes its folder the
// process's current directory, where BrowseForFolder then opens.
bool ChooseFile(QWidget* owner, char* out, const char* filter, const char* title, int mode,
                const char* initialFolder);

// The filter list as Qt's file dialog needs it: one "Label (*.a *.b)" entry
// per pair, patterns separated by spaces, "*.*" as "*" (every file).
QStringList ConvertFileFilter(const char* filter);

// initial: null, a special folder number below 0x10000 (MakeCsidl), or a
// folder path. rootCsidl: the special folder at the root of the tree, -1 for
// the whole file system. out of outSize bytes (at least 260) receives the
// folder. editBox shows an edit box above the tree. 1 when a folder was
// chosen, else 0 (out is empty).
int BrowseForFolder(QWidget* owner, const char* initial, int rootCsidl, const char* title, char* out,
                    unsigned outSize, bool editBox);

// Special folders the pickers know.
enum : int
{
    CSIDL_DESKTOP = 0x0000,
    CSIDL_PERSONAL = 0x0005,
    CSIDL_MYMUSIC = 0x000D,
    CSIDL_MYVIDEO = 0x000E,
    CSIDL_MYPICTURES = 0x0027,
    CSIDL_PROFILE = 0x0028,
};
inline const char* MakeCsidl(int csidl)
{
    return reinterpret_cast<const char*>(uintptr_t(unsigned(csidl) & 0xFFFF));
}
// The folder of a special folder number; empty when unknown.
QString SpecialFolderPath(int csidl);
