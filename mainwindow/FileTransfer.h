#pragma once
// Copying and moving files and folders into a folder, as the desktop's file managers do it for a
// drop onto a folder or a paste into it: within one file system a drop moves, onto another it copies
// (Ctrl copies, Shift moves, whatever the file systems). A name that is there already is replaced
// only after a question (Yes, No, Yes to All, No to All, Cancel); a long copy shows its progress and
// can be cancelled; one message at the end names each file that failed and why. A copy is written
// beside its name and renamed over it when whole, so a failed or cancelled copy leaves nothing
// half-written; a move between file systems removes the original only once its copy is whole.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <Qt>

class QMimeData;
class QWidget;

enum class TTransferKind { Copy, Move };

// What a drop of Sources onto Folder does with these keys held.
TTransferKind DropTransferKind(const QList<QByteArray>& Sources, const QByteArray& Folder, Qt::KeyboardModifiers Keys);

struct TTransferResult {
    QStringList Done;      // the new paths
    QStringList Failed;    // "<name>: <reason>"
    bool Cancelled = false;
};

// Sources (exact path bytes) into Folder. Owner is the parent of the questions, the progress and the
// failure message.
TTransferResult TransferFiles(QWidget* Owner, const QList<QByteArray>& Sources, const QByteArray& Folder, TTransferKind Kind);

// The local paths (exact bytes) of a drag's or the clipboard's uri-list; empty when it names none.
QList<QByteArray> LocalPathsOf(const QMimeData* Data);
// The clipboard's files were cut (to be moved at the paste), not copied.
bool FilesWereCut(const QMimeData* Data);
