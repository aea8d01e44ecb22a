// Posting from the main window as a user does it, in the program's own start-up: pictures chosen in
// the thumbnail list, "News Upload" with a subject prefix typed into its dialog, "Start Upload" on the
// upload status tab, the tab watched until the post is complete. The news server is a scripted one on
// 127.0.0.1 that keeps the subjects it was sent.
#include "tests/app/MainRoad.h"

#include "core/widgets/FolderBox.h"
#include "newsgroups/NewsgroupsWindow.h"
#include "newstabs/PostDialogs.h"
#include "tests/support/FakeNntpServer.h"
#include "tests/support/QtPrinters.h"
#include "usenet/NewsGroupLists.h"

#include <QHeaderView>

#include <mutex>

using namespace testsupport;
using namespace mainroad;

namespace {

class UploadRoad : public MainRoad {
protected:
    // The account and the upload list a user set up earlier: a saved list with one group.
    void setUpAccount(int port)
    {
        NewsAccountsPage* news = frmOptions->NewsPage;
        news->edtNewsServer->setText("127.0.0.1");
        news->edtNewsPort->setText(QString::number(port));
        news->edtNewsFrom->setText("Road Tester <road@pivora.test>");
        news->cbxNewsPartsFolder->setPath(sandbox.path("parts"));
        const QString list = sandbox.path("road.upl");
        ASSERT_TRUE(WriteNameFile(list, {"alt.binaries.pivora.road"}));
        ASSERT_TRUE(RememberListPath("127.0.0.1", "Upload", "Upl", list));
    }
    // Runs News Upload; the subject dialog gets Prefix typed and OK clicked.
    void newsUpload(const QString& prefix)
    {
        QTimer poll;
        poll.setInterval(20);
        bool answered = false;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!frmPost || !frmPost->isVisible())
                return;
            poll.stop();
            QTest::keyClicks(frmPost->edtPostSubject, prefix);
            click(frmPost->findChild<QPushButton*>("btnPostOK"));
            answered = true;
        });
        poll.start();
        QAction* upload = shell()->Action("btnNewsUpload");
        ASSERT_TRUE(upload->isEnabled());
        upload->trigger();
        EXPECT_TRUE(answered);
    }
    QTreeView* tree() const { return main->findChild<QTreeView*>("vtNews"); }
    QStringList column(int c) const
    {
        QStringList out;
        for (int r = 0; r < tree()->model()->rowCount(); ++r)
            out << tree()->model()->index(r, c).data().toString();
        return out;
    }
    QWidget* uploadButton(const char* name) const
    {
        auto* bar = main->findChild<QToolBar*>("TBToolbar3");
        return bar->widgetForAction(bar->findChild<QAction*>(name));
    }
};

TEST_F(UploadRoad, PicturesChosenInTheListArePostedFromTheUploadTab)
{
    std::mutex mutex;
    QStringList subjects;
    FakeNntpServer server(FakeNntpServer::acceptPosts([&](const std::string& subject) {
        std::lock_guard lock(mutex);
        subjects << QString::fromStdString(subject);
        return "240 article received";
    }));
    testsupport::DialogRecorder boxes;
    picture("a.jpg", quarters(400, 300));
    picture("b.png", quarters(200, 100));
    picture("c.jpg", quarters(300, 200));
    start({pictures});
    setUpAccount(server.port());

    // Two of the pictures, chosen with a click and a Ctrl-click.
    const auto rowOf = [&](const QString& name) {
        for (int r = 0; r < list()->Model()->rowCount(); ++r)
            if (list()->Model()->FullPath(r) == pictures + "/" + name)
                return r;
        return -1;
    };
    clickThumb(rowOf("c.jpg"));
    clickThumb(rowOf("a.jpg"), Qt::ControlModifier);
    ASSERT_EQ(list()->SelectedRows().size(), 2);
    newsUpload("road test");

    QTabWidget* pages = shell()->Pages();
    ASSERT_EQ(pages->currentWidget()->objectName(), "tabNewsUpload");
    EXPECT_TRUE(pages->isTabVisible(pages->currentIndex()));
    EXPECT_EQ(pages->tabText(pages->currentIndex()), "News Upload Status");
    EXPECT_EQ(column(0), (QStringList{"a.jpg", "c.jpg"}));
    EXPECT_EQ(column(1), (QStringList{"road test - a.jpg", "road test - c.jpg"}));
    EXPECT_FALSE(uploadButton("btnNewsStopUpload")->isEnabled());

    click(uploadButton("btnNewsStartUpload"));
    EXPECT_FALSE(uploadButton("btnNewsStartUpload")->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return panel(5) == "Posting complete"; }, 20000)) << panel(5).toStdString();
    // The report stays readable: the idle step's cache size does not wipe it within a few seconds.
    QTest::qWait(2500);
    EXPECT_EQ(panel(5), "Posting complete");
    EXPECT_TRUE(boxes.texts().isEmpty()) << boxes.texts().join(" | ").toStdString();
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(subjects, (QStringList{"road test - a.jpg (01/01)", "road test - c.jpg (01/01)"}));
    }
    EXPECT_EQ(column(2), (QStringList{"1 of 1", "1 of 1"}));
    EXPECT_TRUE(uploadButton("btnNewsRequeueUpload")->isEnabled());
    EXPECT_FALSE(uploadButton("btnNewsStopUpload")->isEnabled());
    QCoreApplication::processEvents();
    saveShot(main->grab().toImage(), "upload-tab-posted");

    // Close: the tab goes and the Display page comes back.
    click(uploadButton("TBItem20"));
    EXPECT_EQ(pages->currentWidget()->objectName(), "tabDisplay");
    EXPECT_FALSE(pages->isTabVisible(pages->indexOf(main->findChild<QWidget*>("tabNewsUpload"))));
}

} // namespace
