// The web picture grabber in the whole program, with openbox on the test's own X server: opened from
// the toolbar and from Tools, Web; following a stand-in browser (xmessage named "firefox") moved and
// clicked with xdotool; a typed address, one dragged from another program and a selected (PRIMARY)
// one saving the page's pictures from a loopback server into the folder the main window shows, each
// listed once; a page that cannot be read saying so in the grabber; its options, help and quit.
#include "tests/app/MainRoad.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/FakeLauncher.h"
#include "tests/support/ForeignWindow.h"

#include "core/widgets/FolderBox.h"
#include "platform/x11/X11Capture.h"
#include "tools/HTTPImages.h"
#include "tools/WebGrabRun.h"
#include "tools/WebImagesProgress.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QTcpServer>
#include <QToolBar>

#include <cstdlib>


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

// Counts the drag moves that reach a window or any of its children.
struct DragWatch : QObject {
    explicit DragWatch(QWidget* w) { w->installEventFilter(this); for (QWidget* c : w->findChildren<QWidget*>()) c->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        moves += e->type() == QEvent::DragMove;
        return false;
    }
    int moves = 0;
};

// A loopback port nothing listens on: one just given up.
quint16 closedPort()
{
    QTcpServer s;
    EXPECT_TRUE(s.listen(QHostAddress::LocalHost));
    return s.serverPort();
}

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
    // Every item on the toolbar itself, none behind its extension button.
    void expectEveryItemShown() const
    {
        QToolBar* bar = grabber()->TBToolbar1;
        waitUntil([&] { return bar->widgetForAction(grabber()->TBItem3)->isVisible(); }, 2000);
        for (QAction* a : {grabber()->TBItem7, grabber()->TBItem2, grabber()->TBItem1, grabber()->TBItem3}) {
            QWidget* button = bar->widgetForAction(a);
            EXPECT_TRUE(button->isVisible()) << a->text().toStdString();
            // The caption whole, not cut ("Save…ages").
            EXPECT_GE(button->width(), button->sizeHint().width()) << a->text().toStdString();
        }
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
    sandbox.writeFile("usr-share/applications/browser.desktop", "[Desktop Entry]\nType=Application\nExec=browser %f\n");
    sandbox.writeFile("config/mimeapps.list", "[Default Applications]\ntext/html=browser.desktop\n");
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

    // "Web" on the toolbar: the box first, then the grabber, 90 wide or as its captions need, on top.
    {
        DialogRecorder boxes({plat::ModalResult::Ok});
        click(toolButton("tbarMain", "TBItem11"));
        ASSERT_EQ(boxes.count(), 1);
        EXPECT_TRUE(boxes.last().text.startsWith("In order to download images from a web site you\nmust be using"));
    }
    ASSERT_TRUE(waitUntil([&] { return grabber()->isVisible(); }, 5000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(grabber()));
    EXPECT_EQ(grabber()->windowTitle(), "Pivora - Grab Web Images!");
    EXPECT_GE(grabber()->width(), 90);
    EXPECT_LE(grabber()->width(), std::max(90, grabber()->NeededWidth()));
    EXPECT_TRUE(grabber()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(grabber()->parentWidget(), nullptr);
    expectEveryItemShown();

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

    // Dropped from another program over the desktop's drag and drop: the same page again, listed
    // still once; the address box takes the dropped link. The drag comes from above, over the bare
    // desktop: Qt's drop side merges queued drag positions whatever window they are for, so one
    // that passes from the main window straight onto the grabber can lose the grabber's first
    // position, and a Qt source then waits for a move out of the answer area the main window gave.
    {
        const QString url = "http://" + host + "/site/page.html";
        testsupport::ForeignWindow source(testsupport::programPath("drag_source"), {"Drag source", url}, "Drag source");
        ASSERT_NE(source.client, 0u);
        const QPoint to = itemCentre(grabber()->TBItem2);
        // Moved again until it is there at its own size: a window manager still placing a new
        // window may undo a move.
        ASSERT_TRUE(waitUntil([&] {
            const QRect r = source.outer();
            if (r.top() < 40 && r.height() < 150 && r.width() > 100 && std::abs(r.center().x() - to.x()) < 10)
                return true;
            xdotool({"windowmove", "--sync", QString::number(source.client), QString::number(to.x() - r.width() / 2), "0"});
            return false;
        }, 10000)) << source.outer().top() << " " << source.outer().height();
        const QPoint from(to.x(), source.outer().center().y());
        const QRect above(from, QPoint(to.x(), outerOf(grabber()).top() - 1));
        ASSERT_LT(source.outer().bottom(), above.bottom());
        ASSERT_FALSE(main->frameGeometry().intersects(above.adjusted(-1, 0, 1, 0)));
        DragWatch watch(grabber());
        ASSERT_TRUE(xdotool({"mousemove", "--sync", QString::number(from.x()), QString::number(from.y())}));
        ASSERT_TRUE(xdotool({"mousedown", "1"}));
        ASSERT_TRUE(waitUntil([&] { return source.process.canReadLine(); }, 10000));
        EXPECT_EQ(source.process.readLine().trimmed(), "dragging");
        for (int step = 1; step <= 4; ++step) {
            const QPoint p = from + (to - from) * step / 4;
            ASSERT_TRUE(xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())}));
            QTest::qWait(20);
        }
        // The release only once the grabber has answered that it takes the drop there; the source
        // may have begun its drag only after the moves, so the pointer goes on moving a little.
        for (int nudge = 0; watch.moves == 0 && nudge < 100; ++nudge) {
            const QPoint p = to + QPoint(nudge % 2, 0);
            ASSERT_TRUE(xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())}));
            QTest::qWait(50);
        }
        ASSERT_GT(watch.moves, 0);
        QTest::qWait(50);
        ASSERT_TRUE(xdotool({"mouseup", "1"}));
        EXPECT_TRUE(waitUntil([&] { return grabber()->edtAddress->text() == url; }, 10000))
            << grabber()->edtAddress->text().toStdString();
        // Its answer may be read already while the address was awaited.
        EXPECT_TRUE(waitUntil([&] { return source.process.canReadLine(); }, 5000));
        EXPECT_EQ(source.process.readAllStandardOutput().trimmed(), "dropped");
    }
    saveImages();
    EXPECT_EQ(rowsOf(onePath), 1);
    EXPECT_EQ(rowsOf(twoPath), 1);
    EXPECT_EQ(web.requestCount("/site/one.jpg"), 2);

    // A page on a closed port: nothing saved, and the grabber itself says what failed and why,
    // under the address box, with every item still shown.
    {
        const QStringList before = QDir(pictures).entryList(QDir::Files);
        const QString closed = QStringLiteral("127.0.0.1:%1/site/page.html").arg(closedPort());
        ASSERT_TRUE(clickAt(centreOf(grabber()->edtAddress)));
        ASSERT_TRUE(waitUntil([&] { return grabber()->edtAddress->hasFocus(); }, 5000));
        ASSERT_TRUE(xdotool({"key", "ctrl+a"}));
        ASSERT_TRUE(xdotool({"type", "--delay", "5", closed}));
        ASSERT_TRUE(waitUntil([&] { return grabber()->edtAddress->text() == closed; }, 5000));
        saveImages();
        EXPECT_TRUE(grabber()->Run()->Saved().isEmpty());
        EXPECT_EQ(QDir(pictures).entryList(QDir::Files), before);
        QLabel* result = grabber()->lblResult;
        ASSERT_TRUE(waitUntil([&] { return result->isVisible(); }, 5000));
        EXPECT_TRUE(result->text().startsWith("Error received 127.0.0.1: ")) << result->text().toStdString();
        EXPECT_GT(result->text().size(), QString("Error received 127.0.0.1: ").size());
        EXPECT_GT(result->geometry().top(), grabber()->edtAddress->geometry().bottom());
        EXPECT_TRUE(grabber()->rect().contains(result->geometry()));
        EXPECT_GE(result->height(), result->heightForWidth(result->width()));
        expectEveryItemShown();
        QCoreApplication::processEvents();
        saveShot(plat::x11::grabScreen(), "webgrab-page-failed");
    }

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
    EXPECT_FALSE(grabber()->lblResult->isVisible());   // the next run cleared the failure
    waitUntil([&] { return frmWebImagesProgress->lblFilename->text().endsWith("three.jpg"); }, 5000);
    saveShot(plat::x11::grabScreen(), "webgrab-progress");
    ASSERT_TRUE(waitUntil([&] { return !grabber()->Run()->Running(); }, 30000));
    EXPECT_FALSE(frmWebImagesProgress->isVisible());
    EXPECT_EQ(rowsOf(pictures + "/three.jpg"), 1);

    // "Options": the preferences on their Web page; "Quit" closes the grabber.
    const int page = inPreferences([&] { grabber()->TBItem2->trigger(); });
    EXPECT_EQ(page, TfrmOptions::tabWeb);

    // "Help": the grabber's page of the help in the program set up for web pages, and a box that
    // says so when the page is missing.
    {
        FakeLauncher launcher;
        ASSERT_TRUE(clickAt(itemCentre(grabber()->TBItem3)));
        ASSERT_TRUE(waitUntil([&] { return launcher.starts().size() == 1; }, 5000));
        const QStringList help = launcher.starts()[0];
        ASSERT_EQ(help.size(), 2);
        EXPECT_EQ(help[0], "browser");
        EXPECT_EQ(QFileInfo(help[1]).canonicalFilePath(), QFileInfo(sandbox.installDir() + "help/Web3.htm").canonicalFilePath());
        ASSERT_TRUE(QFile::remove(sandbox.installDir() + "help/Web3.htm"));
        DialogRecorder boxes({plat::ModalResult::Ok});
        ASSERT_TRUE(clickAt(itemCentre(grabber()->TBItem3)));
        ASSERT_TRUE(waitUntil([&] { return boxes.count() == 1; }, 5000));
        EXPECT_TRUE(boxes.last().text.startsWith("The help file was not found:\n")) << boxes.last().text.toStdString();
        EXPECT_EQ(launcher.starts().size(), 1u);
    }
    ASSERT_TRUE(clickAt(itemCentre(grabber()->TBItem1)));
    ASSERT_TRUE(waitUntil([&] { return !grabber()->isVisible(); }, 5000));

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

// A picture that trickles (a byte every 20 s) ends at the rate bound and the next link is fetched;
// the address typed with a password keeps it in the box but the debug log, which lies in the
// installation folder whatever the current folder, never holds it.
TEST_F(WebGrabRoad, ATricklingPictureEndsAtTheRateBoundAndTheLogHoldsNoPassword)
{
    const QString elsewhere = sandbox.path("elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(elsewhere));
    struct Back {
        QString folder;
        ~Back() { QDir::setCurrent(folder); }
    } back{previous};

    FakeHttpServer web;
    const QByteArray next = makeJpeg(quarters(40, 30));
    web.route("/site/page.html", FakeHttpServer::page("<img src=\"a-slow.jpg\"><img src=\"b-next.jpg\">"));
    web.route("/site/a-slow.jpg", FakeHttpServer::trickle(std::string(100, 'x'), 1, 20000));
    web.route("/site/b-next.jpg", FakeHttpServer::file(next.toStdString(), "image/jpeg"));
    start({pictures});
    frmOptions->findChild<FolderBox*>("cbxWebImages")->setPath(pictures);
    {
        DialogRecorder boxes({plat::ModalResult::Ok});
        click(toolButton("tbarMain", "TBItem11"));
    }
    ASSERT_TRUE(waitUntil([&] { return grabber()->isVisible(); }, 5000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(grabber()));

    const auto grab = [&](const QString& address, int timeoutMs) {
        ASSERT_TRUE(clickAt(centreOf(grabber()->edtAddress)));
        ASSERT_TRUE(waitUntil([&] { return grabber()->edtAddress->hasFocus(); }, 5000));
        ASSERT_TRUE(xdotool({"key", "ctrl+a"}));
        ASSERT_TRUE(xdotool({"type", "--delay", "5", address}));
        ASSERT_TRUE(waitUntil([&] { return grabber()->edtAddress->text() == address; }, 5000));
        int ended = 0;
        const QMetaObject::Connection c = QObject::connect(grabber()->Run(), &TWebGrabRun::Finished, [&] { ++ended; });
        ASSERT_TRUE(clickAt(itemCentre(grabber()->TBItem7)));
        EXPECT_TRUE(waitUntil([&] { return ended == 1; }, timeoutMs));
        QObject::disconnect(c);
        EXPECT_EQ(grabber()->edtAddress->text(), address);   // the box keeps what was typed
    };
    const QString host = QStringLiteral("127.0.0.1:%1").arg(web.port());
    QElapsedTimer clock;
    clock.start();
    grab("http://bob:hunter2@" + host + "/site/page.html", 60000);
    EXPECT_LT(clock.elapsed(), 45000);
    EXPECT_EQ(grabber()->Run()->Saved(), QStringList{pictures + "/b-next.jpg"});
    EXPECT_EQ(web.requestCount("/site/b-next.jpg"), 1);
    EXPECT_FALSE(QFile::exists(pictures + "/a-slow.jpg"));
    // A page that is not there, at an address with a password: said, and logged without it.
    grab("http://bob:hunter2@" + host + "/site/gone.html", 10000);
    EXPECT_TRUE(grabber()->lblResult->text().startsWith("Error received 127.0.0.1: ")) << grabber()->lblResult->text().toStdString();

    QFile log(sandbox.installDir() + "Pivora-Debug.txt");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains("Web:warn: Not saved: http://bob@" + host + "/site/a-slow.jpg: ")) << text.toStdString();
    EXPECT_TRUE(text.contains("too slow", Qt::CaseInsensitive)) << text.toStdString();
    EXPECT_TRUE(text.contains("Web:warn: Not saved: http://bob@" + host + "/site/gone.html: the server answered 404")) << text.toStdString();
    EXPECT_FALSE(text.contains("hunter2")) << text.toStdString();
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    // The request did carry the login the user typed.
    EXPECT_FALSE(web.requests().front().header("Authorization").empty());
}
