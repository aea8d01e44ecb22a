/*
 * Connects the web picture grabber to the main window. A host gives the grabber the options' web
 * images folder, the main window's known extensions, the shell's items and their icons, and the
 * program's version. It also adds saved pictures to the thumbnail list and opens help pages, and
 * it is deleted when the grabber is destroyed. The shell's web grabber callback widens, shows and
 * raises the grabber, and does nothing once the grabber is gone.
 */
#include "app/startup/WebGrabLinks.h"

#include <algorithm>

#include "core/PivoraOptions.h"
#include "core/VuxIvGlobals.h"
#include "core/VuxIvUtils.h"
#include "mainwindow/Main.h"
#include "mainwindow/MainShell.h"
#include "mainwindow/SavedPicture.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/shell/Launcher.h"
#include "tools/HTTPImages.h"
#include "tools/HTTPImagesHost.h"
#include "tools/WebImagesProgress.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

namespace {

class TMainWebGrabHost final : public IHTTPImagesHost {
public:
    explicit TMainWebGrabHost(TfrmMain& Main) : FMain(&Main) {}

    QString WebImagesFolder() const override { return PivoraOptions.WebImagesFolder; }
    bool IsKnownExtension(const QString& Ext) const override
    {
        const plat::StringList& known = FMain->KnownExtensions();
        // An empty extension answers false without a lookup. Any other extension is upper-cased
        // first, so "jpg" is looked up as "JPG", and a non-negative index means it is known.
        return !Ext.isEmpty() && FindSortedString(known, Ext.toUpper(), 0, known.count() - 1) >= 0;
    }
    void AddSavedPicture(const QString& Path) override
    {
        ::AddSavedPicture(*FMain->lvThumbs(), FMain->KnownExtensions(), PivoraOptions.WebImagesFolder, Path);
    }
    void ShowWebOptions() override
    {
        if (QAction* a = FMain->Shell()->Action(QStringLiteral("mnuWeb")))
            a->trigger();
    }
    void ShowHelpTopic(const QString& Topic) override
    {
        QString base = ReadInstallPath();
        // Without an install path, the program's own folder is the base: Topic "web" then gives
        // <folder>/help/web.htm.
        if (base.isEmpty())
            base = QCoreApplication::applicationDirPath() + QLatin1Char('/');
        const QString page = base + QStringLiteral("help/") + Topic + QStringLiteral(".htm");
        if (!QFileInfo(page).isFile()) {
            plat::messageDlg(QStringLiteral("The help file was not found:\n") + page, plat::DialogType::Error, plat::mbOK);
            return;
        }
        // Two separate messages tell a missing page apart from one that no program could open.
        if (plat::openPath(page) != plat::kLaunchOk)
            plat::messageDlg(QStringLiteral("No program is set up to show the help pages:\n") + page,
                             plat::DialogType::Error, plat::mbOK);
    }
    QIcon ItemIcon(const QString& Item) const override
    {
        const QAction* a = FMain->Shell()->Action(Item);
        return a ? a->icon() : QIcon();
    }
    QString ProgramVersion() const override { return FMain->Version(); }

private:
    TfrmMain* FMain;
};

} // namespace

void ConnectWebGrabber(TfrmMain& Main, TfrmHTTPImages& Grabber, TfrmWebImagesProgress* Progress)
{
    auto* host = new TMainWebGrabHost(Main);
    Grabber.SetHost(host);
    Grabber.SetProgress(Progress);
    QObject::connect(&Grabber, &QObject::destroyed, [host] { delete host; });
    QPointer<TfrmHTTPImages> grabber(&Grabber);
    Main.Shell()->SetWebGrabber([grabber] {
        if (!grabber)
            return;
        // 90 wide, or as wide as the toolbar's captions need (a font may make "Save Images" wider).
        grabber->resize(std::max(90, grabber->NeededWidth()), grabber->height());
        grabber->show();
        grabber->raise();
    });
}
