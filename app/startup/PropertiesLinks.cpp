#include "app/startup/PropertiesLinks.h"

#include "mainwindow/Main.h"
#include "mainwindow/MainShell.h"
#include "mainwindow/ThumbList.h"
#include "mainwindow/ThumbModel.h"
#include "tools/Properties.h"
#include "tools/PropertiesHost.h"

#include <QFileInfo>

namespace {

class TMainPropertiesHost final : public QObject, public IPropertiesHost {
public:
    explicit TMainPropertiesHost(TfrmMain& Main) : QObject(&Main), FMain(&Main) {}

    QWidget* Owner() override { return FMain; }
    // The viewer's file, not the list's first selected row: after a Ctrl-click or for a search
    // result the two differ, and the attributes and the IPTC data must be of one file.
    QString DisplayedFile() const override { return FMain->DisplayedFile(); }
    void PictureSaved(const QString& Path) override
    {
        const QString shown = FMain->DisplayedFile();
        if (shown.isEmpty() || QFileInfo(Path).absolutePath() != QFileInfo(shown).absolutePath())
            return;
        TThumbModel* model = FMain->lvThumbs()->Model();
        if (model->FindThumbNode(Path) < 0)
            model->AddFile(Path);
        FMain->DisplayFile(Path);
    }

private:
    TfrmMain* FMain;
};

} // namespace

void ConnectProperties(TfrmMain& Main)
{
    auto* host = new TMainPropertiesHost(Main);
    Main.Shell()->SetHandler(QStringLiteral("popProperties"), [host] {
        TPropertyDialog dialog(host->Owner(), host);
        dialog.exec();
    });
}
