/*
 * Lets the user pick a folder from a tree over QFileSystemModel, with an optional edit box above
 * it. Moving in the tree copies the path into the box, and both tree moves and typing end in
 * OnSelectionChanged, which tests SelectedPath again and enables or disables OK. SelectedPath
 * prefers a usable typed path over the tree's current folder.
 */
#include "ui/CFolderBrowser.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

CFolderBrowser::CFolderBrowser(QWidget* owner, const QString& title, const QString& root,
                               const QString& initial, bool editBox)
    : QDialog(owner)
{
    setWindowTitle(title);
    // No context-help button in the caption.
    setWindowFlags(
        (windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) &
        ~Qt::WindowContextHelpButtonHint);
    resize(360, 420);

    m_pModel = new QFileSystemModel(this);
    m_pModel->setFilter(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Drives);
    m_pModel->setReadOnly(true);
    const QString rootPath = root.isEmpty() ? QDir::rootPath() : root;
    m_pModel->setRootPath(rootPath);

    m_pTree = new QTreeView(this);
    m_pTree->setModel(m_pModel);
    // Column 0 holds the folder name; the model's other columns (size, type, date) are hidden.
    for (int c = 1; c < m_pModel->columnCount(); ++c) {
        m_pTree->hideColumn(c);
    }
    m_pTree->header()->hide();
    // An invalid root index makes the view show the model's top level, so all drives appear where
    // the platform has several.
    m_pTree->setRootIndex(root.isEmpty() ? QModelIndex() : m_pModel->index(rootPath));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(5);
    if (editBox) {
        m_pEdit = new QLineEdit(this);
        layout->addWidget(m_pEdit);
        connect(m_pEdit, &QLineEdit::textEdited, this, [this] { OnSelectionChanged(); });
    }
    layout->addWidget(m_pTree, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_pOk = new QPushButton(QStringLiteral("OK"), this);
    m_pCancel = new QPushButton(QStringLiteral("Annuler"), this);
    m_pOk->setDefault(true);
    buttons->addWidget(m_pOk);
    buttons->addWidget(m_pCancel);
    layout->addSpacing(5);
    layout->addLayout(buttons);

    connect(m_pOk, &QPushButton::clicked, this, [this] {
        if (IsOkEnabled()) {
            accept();
        }
    });
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_pTree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        // setText does not emit textEdited, so OK is updated by the explicit call below and not
        // through the edit box.
        if (m_pEdit) {
            m_pEdit->setText(QDir::toNativeSeparators(m_pModel->filePath(m_pTree->currentIndex())));
        }
        OnSelectionChanged();
    });

    // OK starts disabled; only a successful Select or a later choice by the user can enable it.
    m_pOk->setEnabled(false);
    if (!initial.isEmpty()) {
        Select(initial);
    }
}

bool CFolderBrowser::IsSelectableFolder(const QString& path)
{
    if (path.isEmpty()) {
        return false;
    }
    QFileInfo info(path);
    // isDir follows links, so a link to a folder passes the first two tests and is refused by the
    // last.
    return info.exists() && info.isDir() && !info.isSymLink();
}

QString CFolderBrowser::SelectedPath() const
{
    if (m_pEdit) {
        const QString typed = m_pEdit->text().trimmed();
        // Relative text is refused because it would resolve against the process's working
        // directory; the tree's folder is then answered instead.
        if (!typed.isEmpty() && IsSelectableFolder(typed) && QFileInfo(typed).isAbsolute()) {
            return QDir::cleanPath(typed);
        }
    }
    const QModelIndex index = m_pTree->currentIndex();
    return index.isValid() ? m_pModel->filePath(index) : QString();
}

bool CFolderBrowser::Select(const QString& path)
{
    const QModelIndex index = m_pModel->index(QDir::cleanPath(QDir(path).absolutePath()));
    // A path the model cannot find leaves the current selection and the OK state as they were.
    if (!index.isValid()) {
        return false;
    }
    m_pTree->setCurrentIndex(index);
    m_pTree->scrollTo(index);
    m_pTree->expand(index);
    OnSelectionChanged();
    return true;
}

bool CFolderBrowser::IsOkEnabled() const
{
    return m_pOk->isEnabled();
}

void CFolderBrowser::OnSelectionChanged()
{
    m_pOk->setEnabled(IsSelectableFolder(SelectedPath()));
}
