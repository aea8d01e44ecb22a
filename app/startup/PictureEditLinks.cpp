#include "app/startup/PictureEditLinks.h"

#include "mainwindow/Main.h"
#include "mainwindow/MainShell.h"
#include "mainwindow/PictureCommandsHost.h"
#include "mainwindow/PrintCommands.h"
#include "mainwindow/SaveCommands.h"
#include "mainwindow/ThumbList.h"
#include "mainwindow/ThumbModel.h"

#include <QAbstractItemView>
#include <QAction>

namespace {

class TMainPictureHost final : public QObject, public IPictureCommandsHost {
public:
    explicit TMainPictureHost(TfrmMain& Main) : QObject(&Main), FMain(&Main) {}

    QWidget* Owner() override { return FMain; }
    QStringList SelectedFiles() const override { return FMain->SelectedFiles(); }
    QString SelectedPath() const override { return FMain->lvThumbs()->FSelectedPath; }
    QString FocusedPath() const override
    {
        const QModelIndex current = FMain->lvThumbs()->ActiveView()->currentIndex();
        return current.isValid() ? FMain->lvThumbs()->Model()->FullPath(current.row()) : QString();
    }
    plat::ImageView* Viewer() const override { return FMain->Dst(); }
    void SetCaption(const QString& Caption) override { FMain->setWindowTitle(Caption); }
    void AddListItem(const QString& Path) override
    {
        if (FMain->lvThumbs()->Model()->FindThumbNode(Path) < 0)
            FMain->lvThumbs()->Model()->AddFile(Path);
    }
    void RefreshList() override { FMain->lvThumbs()->Model()->Refresh(); }

private:
    TfrmMain* FMain;
};

} // namespace

void ConnectPictureEdit(TfrmMain& Main)
{
    auto* host = new TMainPictureHost(Main);
    auto* saves = new TSaveCommands(host);
    auto* prints = new TPrintCommands(host);
    TMainShell* shell = Main.Shell();
    QAction* edit = shell->Action(QStringLiteral("btnEdit"));
    if (edit)
        edit->setCheckable(true);
    auto* editor = new TExternalEditor(
        host, [edit] { return edit && edit->isChecked(); },
        [edit](bool on) {
            if (edit)
                edit->setChecked(on);
        });
    for (const char* item : {"mnuSave", "mnuSaveAs", "btnSave", "popSaveAs"})
        shell->SetHandler(QString::fromLatin1(item), [saves] { saves->mnuSaveAsClick(); });
    for (const char* item : {"mnuPrint", "mnuPrintPreview", "btnPrint"})
        shell->SetHandler(QString::fromLatin1(item), [prints] { prints->mnuPrintClick(); });
    shell->SetHandler(QStringLiteral("mnuPrintSetup"), [prints] { prints->mnuPrintSetupClick(); });
    for (const char* item : {"btnEdit", "mnuEditImage"})
        shell->SetHandler(QString::fromLatin1(item), [editor] { editor->btnEditClick(); });
}
