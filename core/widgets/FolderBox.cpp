/*
 * Builds the folder box from an edit and a browse button, checks a path by really creating a file
 * in it, and lets browse run the replaceable chooser, refuse an unusable pick with a warning, and
 * store the cleaned path.
 */
#include "core/widgets/FolderBox.h"

#include "platform/dialogs/Dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTemporaryFile>
#include <QToolButton>

FolderBox::FolderBox(const QString& objectName, QWidget* parent)
    : QWidget(parent), m_edit(new QLineEdit), m_browse(new QToolButton)
{
    setObjectName(objectName);
    // Child names follow the box's own name, so a box named "outDir" holds "outDir_path" and
    // "outDir_browse".
    m_edit->setObjectName(objectName + QStringLiteral("_path"));
    m_browse->setObjectName(objectName + QStringLiteral("_browse"));
    m_browse->setText(QStringLiteral("..."));
    m_browse->setToolTip(QStringLiteral("Browse for a folder"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_browse);
    // Focus given to the box goes on to the edit.
    setFocusProxy(m_edit);
    // Every change of the edit's text, typed or set by setPath, is passed on as pathChanged.
    connect(m_edit, &QLineEdit::textChanged, this, &FolderBox::pathChanged);
    connect(m_browse, &QToolButton::clicked, this, &FolderBox::browse);
}

QString FolderBox::path() const
{
    return m_edit->text();
}

void FolderBox::setPath(const QString& path)
{
    m_edit->setText(path);
}

std::function<QString(QWidget*, const QString&)>& FolderBox::chooser()
{
    // A function-local static: one chooser shared by every box, built on the first call; assigning
    // through the returned reference replaces it for all boxes.
    static std::function<QString(QWidget*, const QString&)> choose = [](QWidget* parent, const QString& start) {
        return QFileDialog::getExistingDirectory(parent, QStringLiteral("Select Folder"), start);
    };
    return choose;
}

QString FolderBox::FolderProblem(const QString& path)
{
    // A path of spaces alone counts as no folder.
    if (path.trimmed().isEmpty())
        return QStringLiteral("No folder is chosen.");
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("The folder \"%1\" does not exist.").arg(path);
    if (!info.isDir())
        return QStringLiteral("\"%1\" is not a folder.").arg(path);
    // A real write, so permissions, ACLs, read-only mounts and special file systems all count.
    QTemporaryFile probe(info.absoluteFilePath() + QStringLiteral("/.pivora-write-test-XXXXXX"));
    // The probe file is removed again when it goes out of scope on return.
    if (!probe.open())
        return QStringLiteral("The folder \"%1\" cannot be written to.").arg(path);
    return QString();
}

void FolderBox::browse()
{
    plat::guarded([this] {
        const QString chosen = chooser()(window(), path());
        // An empty result means the dialog was cancelled, and the current path stays.
        if (chosen.isEmpty())
            return;
        const QString problem = FolderProblem(chosen);
        if (!problem.isEmpty()) {
            plat::messageDlg(problem, plat::DialogType::Warning, plat::mbOK);
            return;
        }
        // cleanPath drops "." and ".." parts and a trailing separator, so "/tmp/a/../b/" is stored
        // as "/tmp/b".
        setPath(QDir::cleanPath(chosen));
    });
}
