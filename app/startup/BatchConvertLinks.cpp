/*
 * Links the batch conversion dialog to the main window through a host object. The host answers the
 * dialog's questions about the thumbnail list's selected paths and the current folder.
 * ConnectBatchConvert gives the dialog the host, deletes the host when the dialog is destroyed,
 * and gives the main shell two callables: one counts the selected paths, the other shows the
 * dialog for that count.
 */
#include "app/startup/BatchConvertLinks.h"

#include "core/ShellFolderItem.h"
#include "core/VuxIvGlobals.h"
#include "mainwindow/Main.h"
#include "mainwindow/MainShell.h"
#include "mainwindow/ThumbList.h"
#include "mainwindow/ThumbModel.h"
#include "tools/BatchConvertHost.h"
#include "tools/VuxIvBatchConvert.h"

#include <QPointer>

namespace {

class TMainBatchConvertHost final : public IBatchConvertHost {
public:
    explicit TMainBatchConvertHost(TfrmMain& Main) : FMain(&Main) {}

    // Empty once the main window is gone, since the QPointer is then null; rows whose full path is
    // empty are skipped.
    QStringList SelectedPaths() const override
    {
        QStringList paths;
        if (!FMain)
            return paths;
        const TThumbModel* model = FMain->lvThumbs()->Model();
        for (int row : FMain->lvThumbs()->SelectedRows())
            if (QString path = model->FullPath(row); !path.isEmpty())
                paths << path;
        return paths;
    }
    // Reads the global current folder and gives an empty path when there is none.
    QString CurrentFolder() const override { return ::CurrentFolder ? ::CurrentFolder->Path() : QString(); }

private:
    QPointer<TfrmMain> FMain;
};

} // namespace

void ConnectBatchConvert(TfrmMain& Main, TfrmBatchConvert& Dialog)
{
    auto* host = new TMainBatchConvertHost(Main);
    Dialog.SetHost(host);
    QObject::connect(&Dialog, &QObject::destroyed, [host] { delete host; });
    QPointer<TfrmBatchConvert> dialog(&Dialog);
    // The count callable holds the raw host pointer, while the show callable checks its QPointer
    // and does nothing once the dialog is gone.
    Main.Shell()->SetBatchConvert([host] { return int(host->SelectedPaths().size()); },
                                  [dialog](int count) {
                                      if (dialog)
                                          dialog->ShowFor(count);
                                  });
}
