#pragma once
#include <QDialog>
#include <QString>

class QFileSystemModel;
class QLineEdit;
class QPushButton;
class QTreeView;

// The folder browser: a tree of the file system's folders under a root, with
// OK allowed only on a folder that exists and is not a symbolic link (the
// platform's shortcut). An optional edit box above the tree shows, and may
// take, the chosen path. Laid out with 10-pixel margins: edit box, tree, then
// OK and Cancel at the bottom right.
class CFolderBrowser : public QDialog
{
    Q_OBJECT
public:
    // root empty: the whole file system. initial: the folder selected at
    // opening (nothing selected when empty or missing).
    CFolderBrowser(QWidget* owner, const QString& title, const QString& root, const QString& initial,
                   bool editBox);

    // The folder selected (or typed in the edit box when it names one).
    QString SelectedPath() const;
    bool Select(const QString& path);
    bool IsOkEnabled() const;

    // The rule for OK: an existing folder that is not a symbolic link.
    static bool IsSelectableFolder(const QString& path);

    QTreeView* Tree() const { return m_pTree; }
    QLineEdit* EditBox() const { return m_pEdit; }
    QPushButton* OkButton() const { return m_pOk; }

private:
    void OnSelectionChanged();

    QFileSystemModel* m_pModel;
    QTreeView* m_pTree;
    QLineEdit* m_pEdit = nullptr;
    QPushButton* m_pOk;
    QPushButton* m_pCancel;
};
