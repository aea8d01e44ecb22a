#pragma once
// Mailing the selected files (toolbar "Email", Tools, Send, "Email" and the viewer's "Send Files via
// Email"): they are packed into one zip archive in the installation folder, on a worker, with the
// "Compressing Files" window showing the progress, and the archive is attached to a new message in
// the desktop's mail program. A packing error is shown and nothing is mailed.
#include "mainwindow/MainWindowHooks.h"
#include "platform/archive/ZipWriter.h"

#include <QObject>
#include <QString>

#include <thread>
#include <vector>

class TfrmZipInfo;

class TMailCommands : public QObject {
    Q_OBJECT
public:
    explicit TMailCommands(IThumbCommandsHost* Main);
    ~TMailCommands() override;   // waits for a packing that still runs

    void btnEmailImageClick();
    void SetProgressWindow(TfrmZipInfo* Window) { FZipInfo = Window; }

    // The archive the mail path writes: the installation folder and the file-name part of the
    // "Zip archive default filename" preference.
    QString ArchiveName() const;
    // The archive's entries for the files: base names, or full paths without the leading "/" with
    // "Include Directory Names"; 8.3 names with "Force DOS Names".
    std::vector<plat::ZipInput> ArchiveInputs(const QStringList& Files) const;

    bool Mailing() const { return FMailing; }

private:
    void ZipMaster1Progress(const plat::ZipProgress& Progress);
    void Packed(const plat::ZipResult& Result, const QString& Archive);

    IThumbCommandsHost* FMain;
    TfrmZipInfo* FZipInfo = nullptr;
    bool FMailing = false;
    std::thread FWorker;
    qint64 FFileSize = 0, FFileDone = 0, FBatchSize = 0, FBatchDone = 0;
};
