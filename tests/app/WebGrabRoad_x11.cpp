// The web picture grabber in the whole program, with openbox on the test's own X server: opened from
// the toolbar and from Tools, Web; following a stand-in browser (xmessage named "firefox") moved and
// clicked with xdotool; a typed, a dropped and a selected (PRIMARY) address saving the page's pictures
// from a loopback server into the folder the main window shows, each listed once.
#include "tests/app/MainRoad.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/ForeignWindow.h"

#include "core/widgets/FolderBox.h"
#include "platform/x11/X11Capture.h"
#include "tools/HTTPImages.h"
#include "tools/WebGrabRun.h"
#include "tools/WebImagesProgress.h"

#include <QClipboard>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QProcess>


using namespace mainroad;
using testsupport::FakeHttpServer;

namespace {

// A stand-in browser: xmessage with WM_CLASS instance "firefox".
struct StandInBrowser : testsupport::ForeignWindow {
    StandInBrowser()
        : ForeignWindow(QStringLiteral("xmessage"),
                        {"-name", "firefox", "-title", "Stand-in browser", "-geometry", "300x200+100+100", "A web page"},
                        QStringLiteral("Stand-in browser"))
    {
    }
};

QRect outerOf(QWidget* w)
{
    plat::x11::Rect o, c;
    plat::x11::windowRects(plat::x11::WindowId(w->winId()), o, c);
    return QRect(QPoint(o.left, o.top), QPoint(o.right - 1, o.bottom - 1));
}

} // namespace

class WebGrabRoad : public ManagedRoad {
protected:
    TfrmHTTPImages* grabber() const { return frmHTTPImages; }
    QPoint centreOf(QWidget* w) const { return w->mapToGlobal(w->rect().center()); }
    QPoint itemCentre(QAction* a) const
    {
        QWidget* b = grabber()->TBToolbar1->widgetForAction(a);
        return centreOf(b);
    }
    // "Save Images" clicked on the screen, then the run to its end.
    void saveImages()
    {
        int ended = 0;
        const QMetaObject::Connection c = QObject::connect(grabber()->Run(), &TWebGrabRun::Finished, [&] { ++ended; });
        ASSERT_TRUE(clickAt(itemCentre(grabber()->TBItem7)));
        EXPECT_TRUE(waitUntil([&] { return ended == 1; }, 30000));
        QObject::disconnect(c);
        QCoreApplication::processEvents();
    }
    int rowsOf(const QString& path) const
    {
        int n = 0;
        for (int r = 0; r < list()->Model()->rowCount(); ++r)
            n += list()->Model()->FullPath(r) == path;
        return n;
    }
};

TEST_F(WebGrabRoad, TheGrabberFollowsTheBrowserAndSavesThePagesPicturesIntoTheShownFolder)
{
    picture("a.jpg", quarters(200, 100));
    FakeHttpServer web;
    const QByteArray one = makeJpeg(quarters(64, 48)), two = makePng(quarters(40, 30)), three = makeJpeg(quarters(30, 90));
    web.route("/site/page.html", FakeHttpServer::page("<html><img src=\"one.jpg\"><img src='pics/two.png'></html>"));
    web.route("/site/one.jpg", FakeHttpServer::file(one.toStdString(), "image/jpeg"));
    web.route("/site/pics/two.png", FakeHttpServer::file(two.toStdString(), "image/png"));
    FakeHttpServer::Route slow = FakeHttpServer::file(three.toStdString(), "image/jpeg");
    slow.mode = FakeHttpServer::Body::Chunked;
    slow.chunkBytes = 256;
    slow.pauseMs = 40;
    web.route("/other/three.jpg", slow);
    web.route("/other/index.html", FakeHttpServer::page("<img src=\"three.jpg\">"));

    start({pictures});
    frmOptions->findChild<FolderBox*>("cbxWebImages")->setPath(pictures);
    ASSERT_EQ(PivoraOptions.WebImagesFolder, pictures);

    // "Web" on the toolbar: the box first, then the grabber, 90 wide, on top.
    {
        DialogRecorder boxes({plat::ModalResult::Ok});
        click(toolButton("tbarMain", "TBItem11"));
        ASSERT_EQ(boxes.count(), 1);
        EXPECT_TRUE(boxes.last().text.startsWith("In order to download images from a web site you\nmust be using"));
    }
    ASSERT_TRUE(waitUntil([&] { return grabber()->isVisible(); }, 5000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(grabber()));
    EXPECT_EQ(grabber()->windowTitle(), "Pivora - Grab Web Images!");
    EXPECT_EQ(grabber()->width(), 90);
    EXPECT_TRUE(grabber()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(grabber()->parentWidget(), nullptr);

    // No address and no browser chosen yet.
    {
        DialogRecorder boxes;
        ASSERT_TRUE(clickAt(itemCentre(grabber()->TBItem7)));
        ASSERT_TRUE(waitUntil([&] { return boxes.count() == 1; }, 5000));
        EXPECT_EQ(boxes.last().text, "Click on your browser first");
    }

    // The browser moved: the grabber stands at its top right edge; a click into it chooses it.
    StandInBrowser browser;
    ASSERT_NE(browser.client, 0u);
    ASSERT_TRUE(testsupport::windowManagerManages(qEnvironmentVariable("DISPLAY"), 10000));
    ASSERT_TRUE(xdotool({"windowmove", QString::number(browser.client), "200", "150"}));
    ASSERT_TRUE(waitUntil([&] {
        const QRect b = browser.outer(), g = outerOf(grabber());
        return b.left() > 150 && g.left() == b.right() + 1 && g.top() == b.top();
    }, 10000)) << outerOf(grabber()).left() << " " << browser.outer().right();
    ASSERT_TRUE(clickAt(browser.outer().center()));
    ASSERT_TRUE(waitUntil([&] { return grabber()->FBrowserWnd == browser.client; }, 10000));
    saveShot(plat::x11::grabScreen(), "webgrab-beside-browser");

    // A browser chosen, nothing selected: no address yet.
    QGuiApplication::clipboard()->setText(QString(), QClipboard::Selection);
    {
        DialogRecorder boxes;
        ASSERT_TRUE(clickAt(itemCentre(grabber()->TBItem7)));
        ASSERT_TRUE(waitUntil([&] { return boxes.count() == 1; }, 5000));
        EXPECT_EQ(boxes.last().text, "Browse to a website first");
    }

    // A typed address (no scheme: "http://" goes in front).
    const QString host = QStringLiteral("127.0.0.1:%1").arg(web.port());
    ASSERT_TRUE(clickAt(centreOf(grabber()->edtAddress)));
    ASSERT_TRUE(waitUntil([&] { return grabber()->edtAddress->hasFocus(); }, 5000));
    ASSERT_TRUE(xdotool({"type", "--delay", "5", host + "/site/page.html"}));
    ASSERT_TRUE(waitUntil([&] { return grabber()->edtAddress->text() == host + "/site/page.html"; }, 5000));
    saveImages();
    const QString onePath = pictures + "/one.jpg", twoPath = pictures + "/two.png";
    EXPECT_EQ(grabber()->Run()->Saved(), (QStringList{onePath, twoPath}));
    QFile f1(onePath), f2(twoPath);
    ASSERT_TRUE(f1.open(QIODevice::ReadOnly) && f2.open(QIODevice::ReadOnly));
    EXPECT_EQ(f1.readAll(), one);
    EXPECT_EQ(f2.readAll(), two);
    EXPECT_EQ(rowsOf(onePath), 1);
    EXPECT_EQ(rowsOf(twoPath), 1);
    EXPECT_TRUE(grabber()->TBItem7->isEnabled());

    // Dropped: the same page again, listed still once; the address box takes the dropped link.
    {
        QMimeData data;
        data.setUrls({QUrl("http://" + host + "/site/page.html")});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grabber(), &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grabber(), &drop);
        EXPECT_EQ(grabber()->edtAddress->text(), "http://" + host + "/site/page.html");
    }
    saveImages();
    EXPECT_EQ(rowsOf(onePath), 1);
    EXPECT_EQ(rowsOf(twoPath), 1);
    EXPECT_EQ(web.requestCount("/site/one.jpg"), 2);

    // The selection (PRIMARY) of the browser's address bar, with the box empty; the progress window
    // shows while the slow picture comes.
    grabber()->edtAddress->clear();
    QGuiApplication::clipboard()->setText("http://" + host + "/other/index.html", QClipboard::Selection);
    ASSERT_TRUE(clickAt(itemCentre(grabber()->TBItem7)));
    ASSERT_TRUE(waitUntil([&] { return frmWebImagesProgress->isVisible(); }, 10000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frmWebImagesProgress));
    EXPECT_EQ(frmWebImagesProgress->windowTitle(), "Download Web Graphics");
    EXPECT_EQ(grabber()->edtAddress->text(), "http://" + host + "/other/index.html");
    EXPECT_FALSE(grabber()->TBItem7->isEnabled());
    waitUntil([&] { return frmWebImagesProgress->lblFilename->text().endsWith("three.jpg"); }, 5000);
    saveShot(plat::x11::grabScreen(), "webgrab-progress");
    ASSERT_TRUE(waitUntil([&] { return !grabber()->Run()->Running(); }, 30000));
    EXPECT_FALSE(frmWebImagesProgress->isVisible());
    EXPECT_EQ(rowsOf(pictures + "/three.jpg"), 1);

    // "Options": the preferences on their Web page; "Quit" closes the grabber.
    const int page = inPreferences([&] { grabber()->TBItem2->trigger(); });
    EXPECT_EQ(page, TfrmOptions::tabWeb);
    grabber()->TBItem1->trigger();
    EXPECT_FALSE(grabber()->isVisible());

    // Tools, Web, "Download Images" shows it again, the browser still chosen.
    {
        DialogRecorder boxes({plat::ModalResult::Ok});
        ASSERT_TRUE(choose("mnuWebMenu", "TBItem6"));
        EXPECT_EQ(boxes.count(), 1);
    }
    ASSERT_TRUE(waitUntil([&] { return grabber()->isVisible(); }, 5000));
    EXPECT_EQ(grabber()->FBrowserWnd, browser.client);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(grabber()));
    waitUntil([&] { return grabber()->TBToolbar1->isVisible(); }, 2000);
    QCoreApplication::processEvents();
    saveShot(plat::x11::grabScreen(), "webgrab-reopened");
}
