// The newsgroup window shown from each of its entries after Show Groups on the open preferences made
// it modal over them: once both are closed it is a window like any other, so the main window's menus
// and toolbar still take a user's clicks while it is up. Clicks go through xdotool, so the window
// system's rules for modal windows hold as they do for a user.
#include "tests/app/MainRoad.h"

#include "core/NewsAccounts.h"
#include "newsgroups/NewsgroupsWindow.h"
#include "newstabs/DownloadTab.h"
#include "newstabs/PostDialogs.h"
#include "usenet/NewsGroupLists.h"

#include <QMenuBar>
#include <QScreen>

using namespace testsupport;
using namespace mainroad;

namespace {

class GroupsWindowRoad : public MainRoad {
protected:
    // The account a user set up earlier, and its server's saved group list (no server is asked).
    void SetUp() override
    {
        MainRoad::SetUp();
        plat::Registry reg;
        ASSERT_TRUE(reg.openKey(kNewsKey + "\\127.0.0.1", true));
        reg.writeDWord("Port", 119);
        ASSERT_TRUE(reg.openKey(kNewsKey, false));
        reg.writeString("SelectedServer", "127.0.0.1");
        ASSERT_TRUE(WriteNameFile(GroupListFile(GroupListFolder(sandbox.installDir()), "127.0.0.1"),
                                  {"alt.binaries.pivora.a", "alt.binaries.pivora.b"}));
        picture("a.jpg", quarters(200, 100));
    }

    // Preferences on their News page (the menu's Add Account), their Show Groups, the groups window's Close, then the
    // dialog's Cancel, all clicked. True when the window came up modal over the dialog.
    bool groupsFromPreferences()
    {
        bool modalOverDialog = false, closed = false;
        inPreferences([&] { shell()->Action("mnuAddAccount")->trigger(); }, [&] {
            QPushButton* show = frmOptions->NewsPage->btnGetGroups;
            if (!QTest::qWaitForWindowExposed(frmOptions) || !waitUntil([&] { return show->isVisible() && show->isEnabled(); }, 5000)) {
                ADD_FAILURE() << "no Show Groups on the News page";
                return;
            }
            if (!userClick(show, show->rect().center()))
                return;
            modalOverDialog = waitUntil([&] { return frmNewsgroups->isVisible() && QApplication::activeModalWidget() == frmNewsgroups; }, 10000);
            if (!QTest::qWaitForWindowExposed(frmNewsgroups))
                return;
            userClick(frmNewsgroups->btnClose, frmNewsgroups->btnClose->rect().center());
            closed = waitUntil([&] { return !frmNewsgroups->isVisible() && QApplication::activeModalWidget() == frmOptions; }, 10000);
        });
        return modalOverDialog && closed && !frmOptions->isVisible();
    }

    // A click on a title of the menu bar, and on a toolbar's menu button: each opens its menu.
    void expectMainWindowTakesClicks()
    {
        QMenuBar* bar = shell()->MenuBar();
        QMenu* tools = shell()->Menu("TBSubmenuItem10");
        ASSERT_TRUE(userClick(bar, bar->actionGeometry(tools->menuAction()).center()));
        EXPECT_TRUE(waitUntil([&] { return QApplication::activePopupWidget() == tools; }, 5000)) << "the menu bar took no click";
        tools->hide();
        EXPECT_TRUE(toolbarNews([](QMenu* menu) { menu->hide(); })) << "the toolbar took no click";
    }

    // A click on the toolbar's News button; its menu runs a loop of its own while it is open, in
    // which InMenu is given the menu once it is on screen. True when that came about.
    bool toolbarNews(const std::function<void(QMenu*)>& InMenu)
    {
        QMenu* menu = shell()->Menu("TBSubmenuItem15");
        bool opened = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (QApplication::activePopupWidget() != menu || !menu->isVisible())
                return;
            poll.stop();
            opened = true;
            InMenu(menu);
        });
        poll.start();
        QWidget* news = toolButton("tbarMain", "TBSubmenuItem15");
        if (!userClick(news, news->rect().center()))
            return false;
        return waitUntil([&] { return opened && !menu->isVisible(); }, 5000);
    }

    TDownloadTab* tab() const { return main->findChild<TDownloadTab*>(); }
};

TEST_F(GroupsWindowRoad, AfterThePreferencesEveryEntryShowsTheGroupsWindowWithoutLockingTheMainWindow)
{
    start({pictures});
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main, 5000));
    struct Entry {
        const char* name;
        std::function<void()> open;
    };
    const Entry entries[] = {
        // The toolbar's News menu, "Show Groups".
        {"toolbar", [&] {
             ASSERT_TRUE(toolbarNews([&](QMenu* menu) {
                 if (QTest::qWaitForWindowExposed(menu))
                     userClick(menu, menu->actionGeometry(shell()->Action("btnGetGroups")).center());
             }));
         }},
        // The download tab's own Show Groups (an item its toolbar keeps hidden).
        {"download tab", [&] { tab()->Action("TBItem19")->trigger(); }},
        // No download list saved: Yes to the subscribe question shows the window and its chooser.
        {"subscribe question", [&] {
             DialogRecorder dialogs({plat::ModalResult::Yes});
             shell()->Action("mnuNewsDownload")->trigger();
             EXPECT_EQ(dialogs.texts(), QStringList{"You have not subscribed to any news groups for: 127.0.0.1 would you like to subscribe now?"});
         }},
        // A picture posted from the upload tab without an upload list: Yes to its subscribe question.
        {"upload tab", [&] {
             clickThumb(0);
             QTimer poll;
             poll.setInterval(20);
             QObject::connect(&poll, &QTimer::timeout, [&] {
                 if (!frmPost || !frmPost->isVisible())
                     return;
                 poll.stop();
                 click(frmPost->findChild<QPushButton*>("btnPostOK"));
             });
             poll.start();
             shell()->Action("btnNewsUpload")->trigger();
             auto* bar = main->findChild<QToolBar*>("TBToolbar3");
             QWidget* startUpload = bar->widgetForAction(bar->findChild<QAction*>("btnNewsStartUpload"));
             ASSERT_TRUE(QTest::qWaitForWindowExposed(startUpload));
             DialogRecorder dialogs({plat::ModalResult::Yes});
             ASSERT_TRUE(userClick(startUpload, startUpload->rect().center()));
             ASSERT_TRUE(waitUntil([&] { return dialogs.count() == 1; }, 5000));
             EXPECT_EQ(dialogs.texts(), QStringList{"You have not subscribed to any news groups for: 127.0.0.1 would you like to subscribe now?"});
         }},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.name);
        ASSERT_TRUE(groupsFromPreferences());
        main->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(main, 5000));
        ASSERT_NO_FATAL_FAILURE(e.open());
        ASSERT_TRUE(waitUntil([&] { return frmNewsgroups->isVisible(); }, 5000));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frmNewsgroups));
        EXPECT_EQ(frmNewsgroups->windowModality(), Qt::NonModal);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        // Out of the way of the menu bar and the toolbar (there is no window manager to place it).
        const QRect screen = frmNewsgroups->screen()->geometry();
        for (QWidget* w : {static_cast<QWidget*>(frmNewsgroups), static_cast<QWidget*>(frmNewsGroupList)})
            if (w && w->isVisible())
                w->move(screen.right() - w->frameGeometry().width(), screen.bottom() - w->frameGeometry().height());
        QTest::qWait(100);
        main->activateWindow();
        ASSERT_NO_FATAL_FAILURE(expectMainWindowTakesClicks());
        saveShot(main->grab().toImage(), QString("groups-window-from-") + QString(e.name).replace(' ', '-'));
        if (frmNewsGroupList)
            frmNewsGroupList->hide();
        frmNewsgroups->close();
        ASSERT_TRUE(waitUntil([&] { return !frmNewsgroups->isVisible(); }, 5000));
    }
}

} // namespace
