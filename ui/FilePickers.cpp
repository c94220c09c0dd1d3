#include "ui/FilePickers.h"

#include "platform/Paths.h"
#include "ui/CDialog.h"
#include "ui/CFolderBrowser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// The chooser's buffers, shared by every caller, one dialog at a time.
char s_szFilter[1024] = "Tous|*.*|";
char s_szTitle[256] = "Choix Fichier";
char s_szFile[kMaxPath] = {};
char s_szInitialDir[kMaxPath] = {};

QString FromText(const char* text)
{
    return QString::fromLocal8Bit(text ? text : "");
}

} // namespace

QStringList ConvertFileFilter(const char* filter)
{
    QStringList out;
    const size_t len = filter ? std::strlen(filter) : 0;
    if (len == 0) {
        return out;
    }
    const char separator = filter[len - 1];
    std::vector<std::string> parts;
    std::string current;
    for (size_t i = 0; i < len; ++i) {
        if (filter[i] == separator) {
            parts.push_back(current);
            current.clear();
        } else {
            current += filter[i];
        }
    }
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        QString label = QString::fromLocal8Bit(parts[i].c_str()).trimmed();
        // Qt reads the patterns from the label's last parentheses: drop the
        // label's own and give it the real ones, separated by spaces.
        if (label.endsWith(QLatin1Char(')'))) {
            const qsizetype open = label.lastIndexOf(QLatin1Char('('));
            if (open >= 0) {
                label = label.left(open).trimmed();
            }
        }
        QStringList patterns;
        for (const QString& p :
             QString::fromLocal8Bit(parts[i + 1].c_str()).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString t = p.trimmed();
            // "*.*" means every file on the platform it comes from, also those
            // without an extension.
            patterns << (t == QLatin1String("*.*") ? QStringLiteral("*") : t);
        }
        if (patterns.isEmpty()) {
            continue;
        }
        out << QStringLiteral("%1 (%2)").arg(label, patterns.join(QLatin1Char(' ')));
    }
    return out;
}

bool ChooseFile(QWidget* owner, char* out, const char* filter, const char* title, int mode,
                const char* initialFolder)
{
    if (!out) {
        return false;
    }
    s_szInitialDir[0] = '\0';
    if (initialFolder) {
        CopyText(s_szInitialDir, sizeof s_szInitialDir, initialFolder);
    }
    s_szFile[0] = '\0';
    if (filter) {
        CopyText(s_szFilter, sizeof s_szFilter, filter);
    }
    if (title) {
        CopyText(s_szTitle, sizeof s_szTitle, title);
    }

    QFileDialog dialog(owner, FromText(s_szTitle));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(mode == 0 ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    const QStringList filters = ConvertFileFilter(s_szFilter);
    dialog.setNameFilters(filters);
    if (!filters.isEmpty()) {
        dialog.selectNameFilter(filters.first());
    }
    dialog.setDirectory(s_szInitialDir[0] ? FromText(s_szInitialDir) : QDir::currentPath());
    if (RunModal(&dialog) != QDialog::Accepted) {
        return false;
    }
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) {
        return false;
    }
    const QByteArray path = QDir::cleanPath(chosen.first()).toLocal8Bit();
    // A path that does not fit the buffer would be another file: refuse it.
    if (size_t(path.size()) >= sizeof s_szFile) {
        return false;
    }
    std::memcpy(s_szFile, path.constData(), size_t(path.size()) + 1);
    std::memcpy(out, s_szFile, size_t(path.size()) + 1);
    // As the platform's open dialog does: the file's folder becomes current.
    const QByteArray folder = QFileInfo(QString::fromLocal8Bit(path)).absolutePath().toLocal8Bit();
    if (::chdir(folder.constData()) != 0) {
        // The folder was just listed; nothing else to do if it has gone.
    }
    return true;
}

QString SpecialFolderPath(int csidl)
{
    switch (csidl) {
    case CSIDL_DESKTOP:
        return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    case CSIDL_PERSONAL:
        return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    case CSIDL_MYMUSIC:
        return QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    case CSIDL_MYVIDEO:
        return QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    case CSIDL_MYPICTURES:
        return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    case CSIDL_PROFILE:
        return QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    default:
        return QString();
    }
}

int BrowseForFolder(QWidget* owner, const char* initial, int rootCsidl, const char* title, char* out,
                    unsigned outSize, bool editBox)
{
    if (!out || outSize < kMaxPath) {
        return 0;
    }
    std::memset(out, 0, outSize);

    QString root;
    if (rootCsidl != -1) {
        root = SpecialFolderPath(rootCsidl);
        if (!root.isEmpty() && !QFileInfo(root).isDir()) {
            root.clear(); // an invalid special folder leaves the tree without root
        }
    }
    QString start;
    const uintptr_t initialValue = reinterpret_cast<uintptr_t>(initial);
    if (initialValue == 0) {
        start.clear();
    } else if (initialValue < 0x10000) {
        start = SpecialFolderPath(int(initialValue));
    } else {
        char copy[518];
        CopyText(copy, sizeof copy, initial);
        start = QString::fromLocal8Bit(copy);
    }
    if (start.isEmpty() && root.isEmpty()) {
        start = QDir::currentPath();
    }

    CFolderBrowser browser(owner, FromText(title), root, start, editBox);
    if (RunModal(&browser) != QDialog::Accepted) {
        return 0;
    }
    const QByteArray path = browser.SelectedPath().toLocal8Bit();
    // The platform's folder paths hold 520 bytes; a longer one, or one that
    // does not fit out, is not a folder the caller can use.
    if (path.isEmpty() || path.size() >= 520 || size_t(path.size()) >= outSize) {
        return 0;
    }
    std::memcpy(out, path.constData(), size_t(path.size()) + 1);
    return 1;
}
