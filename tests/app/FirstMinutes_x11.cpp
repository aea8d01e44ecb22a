// The first minutes of a new user: where the keys go at start, what a file or a folder that cannot be
// shown says, the boxes of the start one after the other, the folder side of the window, and the
// job reports of the status bar. The cases with unreadable files run as a user who is not root (root
// reads every file whatever its mode): as root they start again in a child process as "nobody".
#include "tests/app/MainRoad.h"
#include "mainwindow/FileTransfer.h"
#include "mainwindow/FolderTree.h"
#include "mainwindow/TipsDialog.h"
#include "mainwindow/UpdateForms.h"
#include "tests/support/DesktopSession.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QLabel>
#include <QProcess>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>

#include <unistd.h>

using namespace testsupport;
using namespace mainroad;

namespace {

// Opens a staged tree to every user: folders listed and entered, files read (programs run).
void openToAll(const QString& path)
{
    const QFileInfo info(path);
    QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    if (info.isDir() || info.isExecutable())
        mode |= QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    QFile::setPermissions(path, mode);
    if (info.isDir())
        for (const QFileInfo& e : QDir(path).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
            openToAll(e.filePath());
}

// True when the case is to run in this process. As root it runs again, whole, in a child process as
// the user "nobody" (its own X server and sandbox), and its result is that child's. The build tree
// may be out of that user's reach (a checkout under a mode-700 home): what the child needs, the
// test program with the libraries beside it, the installation's data and, when WithProgram, the
// pivora program, is staged in a folder of its own that every user can read, and its screenshots
// are brought back from there.
bool runsAsUser(bool WithProgram = false)
{
    if (::geteuid() != 0)
        return true;
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/setpriv"))) {
        ADD_FAILURE() << "setpriv is missing: the case cannot run as a user";
        return false;
    }
    QTemporaryDir stage(QStringLiteral("/tmp/pivora-as-user-XXXXXX"));
    if (!stage.isValid()) {
        ADD_FAILURE() << "no folder to stage the case in: " << stage.errorString().toStdString();
        return false;
    }
    const QString source = stage.filePath(QStringLiteral("source"));
    const QString build = stage.filePath(QStringLiteral("build"));
    const QString bin = build + QStringLiteral("/bin");
    QDir().mkpath(bin);
    if (WithProgram)
        EXPECT_TRUE(QFile::copy(programPath(QStringLiteral("pivora")), bin + QStringLiteral("/pivora")));
    const QString program = bin + QLatin1Char('/') + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    EXPECT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), program));
    for (const QFileInfo& lib : QDir(QCoreApplication::applicationDirPath()).entryInfoList({"*.so", "*.so.*"}, QDir::Files))
        QFile::copy(lib.filePath(), bin + QLatin1Char('/') + lib.fileName());
    copyTree(sourceDir() + QStringLiteral("/data"), source + QStringLiteral("/data"));
    openToAll(stage.path());
    // The child writes its screenshots there.
    QFile::setPermissions(build, QFile::Permissions(0x7777));

    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    // The child makes its own sandbox and X server; this one's folders are root's.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                             "XDG_CONFIG_DIRS", "XDG_DATA_DIRS", "PIVORA_REGISTRY", "DISPLAY"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("TMPDIR"), QStringLiteral("/tmp"));
    env.insert(QStringLiteral("PIVORA_SOURCE_DIR"), source);
    env.insert(QStringLiteral("PIVORA_BUILD_DIR"), build);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setWorkingDirectory(QStringLiteral("/tmp"));
    child.start(QStringLiteral("/usr/bin/setpriv"),
                {"--reuid=65534", "--regid=65534", "--clear-groups", program,
                 QStringLiteral("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name())});
    EXPECT_TRUE(child.waitForStarted(10000));
    const bool ended = child.waitForFinished(200000);
    if (!ended)
        child.kill();
    const QByteArray output = child.readAll();
    EXPECT_TRUE(ended) << output.constData();
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
    const QString shots = qEnvironmentVariable("PIVORA_BUILD_DIR", "build") + QStringLiteral("/screenshots");
    QDir().mkpath(shots);
    for (const QFileInfo& shot : QDir(build + QStringLiteral("/screenshots")).entryInfoList(QDir::Files)) {
        QFile::remove(shots + QLatin1Char('/') + shot.fileName());
        QFile::copy(shot.filePath(), shots + QLatin1Char('/') + shot.fileName());
    }
    return false;
}

QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class FirstMinutes : public MainRoad {
protected:
    // The debug log lies in the installation folder.
    QString debugLog() const { return readText(sandbox.installDir() + "Pivora-Debug.txt"); }
};

TEST_F(FirstMinutes, AFileThatCannotBeShownEmptiesTheViewerAndTheStatusBarSaysWhy)
{
    if (!runsAsUser())
        return;
    testsupport::DialogRecorder boxes;
    picture("a.jpg", quarters(400, 300));
    write(pictures, "bad.jpg", "this is text, not a picture, whatever its name says");
    write(pictures, "empty.jpg", {});
    const QString locked = write(pictures, "locked.jpg", makeJpeg(quarters(40, 30)));
    ASSERT_TRUE(QFile::setPermissions(locked, {}));
    const QByteArray whole = makeJpeg(quarters(400, 300));
    write(pictures, "partial.jpg", whole.left(whole.size() / 3));
    start({pictures});
    ASSERT_EQ(list()->Model()->rowCount(), 5);

    const struct {
        const char* name;
        const char* status;
    } cases[] = {
        {"bad.jpg", "Cannot show bad.jpg: not a picture or damaged"},
        {"empty.jpg", "Cannot show empty.jpg: empty file"},
        {"locked.jpg", "Cannot show locked.jpg: Permission denied"},
    };
    // Stepped to with the arrow key, as a user goes through a folder: no box on any step.
    for (const auto& c : cases) {
        QTest::keyClick(list()->ActiveView(), Qt::Key_Right);
        settled();
        EXPECT_EQ(list()->Model()->FullPath(selectedRow()), pictures + "/" + c.name);
        EXPECT_TRUE(dst()->image().isNull()) << c.name;
        EXPECT_EQ(panel(1), "Img size: 0 x 0") << c.name;
        EXPECT_EQ(panel(6), c.status);
        // The panel is narrow at the window's first size; the emptied viewer shows the whole line.
        EXPECT_EQ(dst()->placeholderText(), c.status);
        EXPECT_TRUE(debugLog().contains(QString("Display:warn: ") + c.status)) << debugLog().toStdString();
    }
    saveShot(main->grab().toImage(), "first-minutes-cannot-show");
    // A cut-off picture: its top is shown, and the status bar says the rest is missing.
    QTest::keyClick(list()->ActiveView(), Qt::Key_Right);
    settled();
    EXPECT_EQ(list()->Model()->FullPath(selectedRow()), pictures + "/partial.jpg");
    EXPECT_EQ(dst()->image().size(), QSize(400, 300));
    EXPECT_EQ(panel(6), "partial.jpg is incomplete: Premature end of JPEG file");
    EXPECT_TRUE(dst()->placeholderText().isEmpty());
    EXPECT_EQ(boxes.count(), 0) << boxes.texts().join(" | ").toStdString();
    // A picture that can be shown says nothing of the kind.
    clickThumb(0);
    settled();
    EXPECT_EQ(dst()->image().size(), QSize(400, 300));
    EXPECT_EQ(panel(6), pictures + "/a.jpg");
    EXPECT_TRUE(dst()->placeholderText().isEmpty());
}

TEST_F(FirstMinutes, AFolderThatCannotBeReadSaysSoWhereAnEmptyOneShowsNoFiles)
{
    if (!runsAsUser())
        return;
    testsupport::DialogRecorder boxes;
    picture("a.jpg", quarters(400, 300));
    QDir().mkpath(pictures + "/empty");
    QDir().mkpath(pictures + "/locked");
    ASSERT_TRUE(QFile::setPermissions(pictures + "/locked", {}));
    start({pictures});

    // The folder pane opened with its toolbar button; the subfolders chosen in the tree.
    click(toolButton("tbarMain", "btnShowFolders"));
    TFolderTree* tree = main->FolderBrowser()->Explorer();
    ASSERT_TRUE(tree->isVisible());
    tree->expand(tree->IndexOf(pictures));
    const struct {
        const char* folder;
        bool noFilesPicture;
        QString status;
    } cases[] = {
        {"locked", false, "Cannot read " + pictures + "/locked: Permission denied"},
        {"empty", true, QString()},
    };
    for (const auto& c : cases) {
        const QString folder = pictures + "/" + c.folder;
        ASSERT_TRUE(waitUntil([&] { return tree->IndexOf(folder).isValid(); }, 10000)) << c.folder;
        const QModelIndex node = tree->IndexOf(folder);
        tree->scrollTo(node);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(node).center());
        ASSERT_TRUE(waitUntil([&] { return list()->Model()->Folder() == folder && !list()->Model()->Filling(); }, 10000));
        QCoreApplication::processEvents();
        EXPECT_EQ(!dst()->image().isNull(), c.noFilesPicture) << c.folder;
        EXPECT_EQ(panel(6), c.status) << c.folder;
        EXPECT_EQ(dst()->placeholderText(), c.status) << c.folder;
        if (!c.status.isEmpty())
            EXPECT_TRUE(debugLog().contains("Folder:warn: " + c.status)) << debugLog().toStdString();
        saveShot(main->grab().toImage(), QString("first-minutes-folder-") + c.folder);
    }
    EXPECT_EQ(boxes.count(), 0) << boxes.texts().join(" | ").toStdString();
}

TEST_F(FirstMinutes, TheStartsBoxesComeOneAtATimeTheTipsFirst)
{
    plat::Registry reg;
    ASSERT_TRUE(reg.openKey("Software\\Pivora\\Tips", true));
    reg.writeBool("ShowOnStartup", true);
    testsupport::DialogRecorder boxes;
    bool filled = false;
    // A folder named on the command line that is not there.
    launch({sandbox.root() + "/gone/away.jpg"});
    QObject::connect(main->FolderBrowser(), &TFolderBrowser::FirstFillDone, [&] { filled = true; });
    ASSERT_TRUE(waitUntil([&] { return shell()->TipsDialog() && shell()->TipsDialog()->isVisible(); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return filled; }, 10000));
    QTest::qWait(200);
    // The fill's warning waits while the tips are up...
    EXPECT_EQ(boxes.count(), 0) << boxes.texts().join(" | ").toStdString();
    saveShot(main->grab().toImage(), "first-minutes-tips-first");
    shell()->TipsDialog()->reject();
    // ... and comes once they are closed.
    ASSERT_TRUE(waitUntil([&] { return boxes.count() == 1; }, 10000))
        << list()->Model()->Folder().toStdString() << " / " << main->FolderBrowser()->Panel2Caption().toStdString();
    EXPECT_TRUE(boxes.last().text.startsWith("The last visited folder no longer exists or is inaccessible."))
        << boxes.last().text.toStdString();
}

// A folder named on the command line that cannot be read: the tips, then the fill's warning, then
// the update question, each once the one before has closed; the status bar says what failed.
TEST_F(FirstMinutes, AnUnreadableFolderOnTheCommandLineWarnsBetweenTheTipsAndTheUpdateQuestion)
{
    if (!runsAsUser())
        return;
    const QString locked = pictures + "/locked";
    write(locked, "a.jpg", makeJpeg(quarters(40, 30)));
    ASSERT_TRUE(QFile::setPermissions(locked, {}));
    plat::Registry reg;
    ASSERT_TRUE(reg.openKey("Software\\Pivora\\Tips", true));
    reg.writeBool("ShowOnStartup", true);
    ASSERT_TRUE(reg.openKey("\\Software\\Pivora\\Preferences\\General", true));
    reg.writeBool("AskDownload", false);
    testsupport::DialogRecorder boxes;
    launch({locked});
    bool filled = false;
    QObject::connect(main->FolderBrowser(), &TFolderBrowser::FirstFillDone, [&] { filled = true; });
    ASSERT_TRUE(waitUntil([&] { return shell()->TipsDialog() && shell()->TipsDialog()->isVisible(); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return filled; }, 10000));
    QTest::qWait(300);
    // While the tips are up neither of the others comes.
    EXPECT_EQ(boxes.count(), 0) << boxes.texts().join(" | ").toStdString();
    ASSERT_NE(frmAskforDownload, nullptr);
    EXPECT_FALSE(frmAskforDownload->isVisible());
    // The question, when it comes, finds the warning answered; it is closed with Escape.
    int boxesBeforeQuestion = -1;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (frmAskforDownload->isVisible() && boxesBeforeQuestion < 0) {
            boxesBeforeQuestion = boxes.count();
            QTest::keyClick(frmAskforDownload, Qt::Key_Escape);
        }
    });
    answer.start(50);
    shell()->TipsDialog()->reject();
    ASSERT_TRUE(waitUntil([&] { return boxesBeforeQuestion >= 0 && !frmAskforDownload->isVisible(); }, 10000));
    EXPECT_EQ(boxesBeforeQuestion, 1);
    ASSERT_EQ(boxes.count(), 1) << boxes.texts().join(" | ").toStdString();
    EXPECT_TRUE(boxes.last().text.startsWith("The last visited folder no longer exists or is inaccessible."))
        << boxes.last().text.toStdString();
    const QString status = "Cannot read " + locked + ": Permission denied";
    EXPECT_EQ(panel(6), status);
    EXPECT_EQ(dst()->placeholderText(), status);
    saveShot(main->grab().toImage(), "first-minutes-unreadable-folder-named");
}

TEST_F(FirstMinutes, TheUpdateQuestionWaitsUntilTheTipsAreClosed)
{
    picture("a.jpg", quarters(400, 300));
    plat::Registry reg;
    ASSERT_TRUE(reg.openKey("Software\\Pivora\\Tips", true));
    reg.writeBool("ShowOnStartup", true);
    ASSERT_TRUE(reg.openKey("\\Software\\Pivora\\Preferences\\General", true));
    reg.writeBool("AskDownload", false);
    launch({pictures});
    ASSERT_TRUE(waitUntil([&] { return shell()->TipsDialog() && shell()->TipsDialog()->isVisible(); }, 10000));
    ASSERT_NE(frmAskforDownload, nullptr);
    QTest::qWait(300);
    EXPECT_FALSE(frmAskforDownload->isVisible());
    // Closing the tips brings the question (a modal box of its own): answered No when it shows.
    bool asked = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (frmAskforDownload->isVisible()) {
            asked = true;
            frmAskforDownload->reject();
        }
    });
    answer.start(50);
    shell()->TipsDialog()->reject();
    EXPECT_TRUE(waitUntil([&] { return asked; }, 10000));
    EXPECT_FALSE(shell()->TipsDialog()->isVisible());
}

TEST_F(FirstMinutes, TheFolderSideAtFirstStartHasCaptionedBoxesOnTheTopDockAndNoEmptyColumn)
{
    picture("a.jpg", quarters(400, 300));
    start({pictures});
    QToolBar* favourites = shell()->Toolbar("tbarFavorites");
    QToolBar* address = shell()->Toolbar("tbarExplorerCombo");
    ASSERT_NE(favourites, nullptr);
    ASSERT_NE(address, nullptr);
    const struct {
        QToolBar* bar;
        QWidget* box;
        const char* caption;
    } bars[] = {
        {favourites, main->FolderBrowser()->Favorites(), "Favorites"},
        {address, main->FolderBrowser()->ExplorerCombo(), "Address "},
    };
    for (const auto& b : bars) {
        EXPECT_EQ(main->toolBarArea(b.bar), Qt::TopToolBarArea) << b.caption;
        EXPECT_EQ(b.box->parentWidget(), b.bar) << b.caption;
        EXPECT_TRUE(b.box->isVisible()) << b.caption;
        QStringList labels;
        for (QLabel* l : b.bar->findChildren<QLabel*>())
            if (l->isVisible())
                labels << l->text();
        for (QToolButton* t : b.bar->findChildren<QToolButton*>())
            if (t->isVisible())
                labels << t->text();
        EXPECT_TRUE(labels.contains(b.caption)) << labels.join('|').toStdString();
        // Wide enough for the usual folder names.
        EXPECT_GE(b.box->width(), b.box->fontMetrics().horizontalAdvance(QString(28, 'x'))) << b.caption;
    }
    // The pane closed: no column is left for it, the address bar stands in.
    QWidget* column = main->findChild<QWidget*>("pnlFolders");
    ASSERT_NE(column, nullptr);
    EXPECT_FALSE(column->isVisible());
    EXPECT_TRUE(address->isVisible());
    saveShot(main->grab().toImage(), "first-minutes-folder-side-closed");

    // "Folders" opens it, with room for the names; its close button closes it again.
    click(toolButton("tbarMain", "btnShowFolders"));
    EXPECT_TRUE(column->isVisible());
    EXPECT_FALSE(address->isVisible());
    EXPECT_TRUE(favourites->isVisible());
    EXPECT_GE(column->width(), 200);
    saveShot(main->grab().toImage(), "first-minutes-folder-side-open");
    click(main->findChild<QToolButton*>("SpeedButton2"));
    EXPECT_FALSE(column->isVisible());
    EXPECT_TRUE(address->isVisible());

    // The favourites bar follows its View item.
    ASSERT_TRUE(choose("mnuToolbars", "mnuTBFavorites"));
    EXPECT_FALSE(favourites->isVisible());
    ASSERT_TRUE(choose("mnuToolbars", "mnuTBFavorites"));
    EXPECT_TRUE(favourites->isVisible());
}

TEST_F(FirstMinutes, TheListHasTheKeysAtStartAndThePageKeysNeverOpenAHiddenPage)
{
    picture("a.jpg", quarters(400, 300));
    picture("b.jpg", quarters(300, 200));
    start({pictures});
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == list()->ActiveView(); }, 5000))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus");
    // The tab bar of the pages: its keys and wheel pass over the hidden pages ("Edit" among them).
    QTabWidget* pages = shell()->Pages();
    QTabBar* tabs = pages->tabBar();
    const int edit = pages->indexOf(main->findChild<QWidget*>("tabEdit"));
    ASSERT_GE(edit, 0);
    tabs->setFocus();
    for (const Qt::Key key : {Qt::Key_Right, Qt::Key_Left, Qt::Key_End, Qt::Key_Home, Qt::Key_Down})
        QTest::keyClick(tabs, key);
    QTest::keyClick(pages, Qt::Key_Tab, Qt::ControlModifier);
    QWheelEvent wheel(QPointF(5, 5), tabs->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(tabs, &wheel);
    EXPECT_EQ(pages->currentWidget()->objectName(), "tabDisplay");
    EXPECT_FALSE(pages->isTabVisible(edit));
}

TEST_F(FirstMinutes, AJobsReportInTheStatusBarIsNotWipedByTheCacheSize)
{
    picture("a.jpg", quarters(400, 300));
    start({pictures});
    ASSERT_TRUE(waitUntil([&] { return panel(5).startsWith("Thumbs Cache size: "); }, 10000)) << panel(5).toStdString();
    main->SetStatusText(TStatusPanel::CacheSize, "Posting complete");
    // Several ticks of the idle step later the report still stands...
    QTest::qWait(2500);
    EXPECT_EQ(panel(5), "Posting complete");
    // ... and once the panel has been left alone a while, the cache size comes back.
    EXPECT_TRUE(waitUntil([&] { return panel(5).startsWith("Thumbs Cache size: "); }, 20000)) << panel(5).toStdString();
}

// Files dragged from the list onto a folder of the tree: moved within the file system, copied with
// Ctrl held; a name already there is replaced only when the user says so; a file that cannot be
// moved is named. Cut in the list and Paste in the tree's menu move them.
TEST_F(FirstMinutes, FilesDroppedOntoATreeFolderAreMovedOrCopiedAndCutAndPasteMovesThem)
{
    picture("a.jpg", quarters(400, 300));
    picture("b.jpg", quarters(300, 200));
    picture("c.jpg", quarters(200, 100));
    const QString sub = pictures + "/sub";
    QDir().mkpath(sub);
    start({pictures});
    click(toolButton("tbarMain", "btnShowFolders"));
    TFolderTree* tree = main->FolderBrowser()->Explorer();
    tree->expand(tree->IndexOf(pictures));
    ASSERT_TRUE(waitUntil([&] { return tree->IndexOf(sub).isValid(); }, 10000));
    auto rowOf = [&](const QString& name) { return list()->Model()->FindThumbNode(pictures + "/" + name); };
    // What the list drags (its own drag data) dropped onto the folder's node, these keys held.
    auto drop = [&](const QStringList& names, Qt::KeyboardModifiers keys) {
        QModelIndexList rows;
        for (const QString& n : names)
            rows << list()->Model()->index(rowOf(n), 0);
        std::unique_ptr<QMimeData> data(list()->Model()->mimeData(rows));
        const QModelIndex node = tree->IndexOf(sub);
        tree->scrollTo(node);
        const QPointF at = tree->visualRect(node).center();
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, keys);
        QApplication::sendEvent(tree->viewport(), &enter);
        QDragMoveEvent move(at.toPoint(), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, keys);
        QApplication::sendEvent(tree->viewport(), &move);
        EXPECT_TRUE(move.isAccepted());
        QDropEvent dropped(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, keys);
        QApplication::sendEvent(tree->viewport(), &dropped);
        EXPECT_TRUE(dropped.isAccepted());
        QTest::qWait(50);   // the transfer runs once the drop has ended
    };
    testsupport::DialogRecorder boxes({plat::ModalResult::No, plat::ModalResult::Yes});

    drop({"a.jpg"}, Qt::NoModifier);
    EXPECT_TRUE(QFileInfo::exists(sub + "/a.jpg"));
    EXPECT_FALSE(QFileInfo::exists(pictures + "/a.jpg"));
    EXPECT_TRUE(waitUntil([&] { return rowOf("a.jpg") < 0; }, 10000)) << "the moved file stays listed";
    drop({"b.jpg"}, Qt::ControlModifier);
    EXPECT_TRUE(QFileInfo::exists(sub + "/b.jpg"));
    EXPECT_TRUE(QFileInfo::exists(pictures + "/b.jpg"));
    EXPECT_EQ(boxes.count(), 0) << boxes.texts().join(" | ").toStdString();

    // There already: the first answer keeps it, the second replaces it.
    write(pictures, "b.jpg", makeJpeg(quarters(64, 48)));
    const qint64 copied = QFileInfo(sub + "/b.jpg").size();
    drop({"b.jpg"}, Qt::ControlModifier);
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().text, "\"b.jpg\" is already in this folder. Replace it?");
    EXPECT_EQ(QFileInfo(sub + "/b.jpg").size(), copied);
    drop({"b.jpg"}, Qt::ControlModifier);
    ASSERT_EQ(boxes.count(), 2);
    EXPECT_EQ(QFileInfo(sub + "/b.jpg").size(), QFileInfo(pictures + "/b.jpg").size());

    // Cut in the list's menu, Paste in the tree's: moved, and the clipboard holds them no more.
    clickThumb(rowOf("c.jpg"));
    QMenu* listMenu = main->findChild<QMenu*>("popThumbs");
    ASSERT_NE(listMenu, nullptr);
    QAction* cut = listMenu->findChild<QAction*>("popThumbCut");
    ASSERT_NE(cut, nullptr);
    cut->trigger();
    tree->PasteInto(sub);
    EXPECT_TRUE(QFileInfo::exists(sub + "/c.jpg"));
    EXPECT_FALSE(QFileInfo::exists(pictures + "/c.jpg"));
    EXPECT_TRUE(LocalPathsOf(QGuiApplication::clipboard()->mimeData()).isEmpty());

    // A file gone before the drop: the message names it and says why.
    const QModelIndex b = list()->Model()->index(rowOf("b.jpg"), 0);
    std::unique_ptr<QMimeData> gone(list()->Model()->mimeData({b}));
    QFile::remove(pictures + "/b.jpg");
    boxes.clear();
    TransferFiles(main, LocalPathsOf(gone.get()), QFile::encodeName(sub), TTransferKind::Move);
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().text, "These files could not be moved:\nb.jpg: No such file or directory");
}

// The real program installed in the sandbox with the installation's data; the tips shown at start
// or not. Empty when it could not be installed.
QString installPivora(const Sandbox& sandbox, bool tips)
{
    const QString program = sandbox.installProgram("pivora");
    plat::Registry reg;
    if (program.isEmpty() || !reg.openKey("Software\\Pivora\\Tips", true))
        return {};
    copyTree(sourceDir() + "/data", sandbox.installDir());
    reg.writeBool("ShowOnStartup", tips);
    return program;
}

// The real program on a desktop of its own, driven with xdotool: at start the arrow keys step the
// pictures of the folder named on the command line, without a click first.
TEST(FirstMinutesProgram, TheArrowKeysStepThePicturesFromTheStart)
{
    DesktopSession desk({.windowManager = true});
    ASSERT_TRUE(desk.ok()) << desk.error().toStdString();
    Sandbox sandbox;
    const QString program = installPivora(sandbox, false);
    ASSERT_FALSE(program.isEmpty());
    const QString folder = sandbox.path("pictures");
    for (const char* name : {"a.png", "b.png", "c.png"}) {
        QFile f(folder + "/" + name);
        QDir().mkpath(folder);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(makePng(quarters(300, 200)));
    }
    RunningProgram p(program, {folder}, desk.environment());
    ASSERT_TRUE(p.started());
    const WindowId win = desk.waitForWindow(p, "", 30000);
    ASSERT_NE(win, 0u) << p.output().constData();
    auto titled = [&](const char* name) {
        return desk.waitFor([&] { return desk.title(win).startsWith(QString(name) + " - "); }, 20000);
    };
    ASSERT_TRUE(titled("a.png")) << desk.title(win).toStdString();
    desk.saveScreenshot("first-minutes-fresh-start", win);
    ASSERT_TRUE(desk.key(win, {"Right"}));
    EXPECT_TRUE(titled("b.png")) << desk.title(win).toStdString();
    ASSERT_TRUE(desk.key(win, {"Right"}));
    EXPECT_TRUE(titled("c.png")) << desk.title(win).toStdString();
    ASSERT_TRUE(desk.key(win, {"Left"}));
    EXPECT_TRUE(titled("b.png")) << desk.title(win).toStdString();
    ASSERT_TRUE(desk.closeWindow(win));
    ASSERT_TRUE(p.waitForExit(30000)) << p.output().constData();
    EXPECT_EQ(p.exitCode(), 0);
}

// The real program as a user who cannot read the folder named on its command line: the tips, then
// the fill's warning (in the dialog log), then the update question, each once the one before has
// closed; the window then says which folder it could not read and why.
TEST(FirstMinutesProgram, AnUnreadableFolderOnTheCommandLineGivesTheBoxesInTurnAndSaysWhy)
{
    if (!runsAsUser(true))
        return;
    DesktopSession desk({.windowManager = true});
    ASSERT_TRUE(desk.ok()) << desk.error().toStdString();
    Sandbox sandbox;
    const QString program = installPivora(sandbox, true);
    ASSERT_FALSE(program.isEmpty());
    {
        plat::Registry reg;
        ASSERT_TRUE(reg.openKey("\\Software\\Pivora\\Preferences\\General", true));
        reg.writeBool("AskDownload", false);
    }
    const QString locked = sandbox.path("pictures/locked");
    QDir().mkpath(locked);
    {
        QFile f(locked + "/a.png");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(makePng(quarters(300, 200)));
    }
    ASSERT_TRUE(QFile::setPermissions(locked, {}));
    const QString dialogs = sandbox.path("dialogs.log");
    auto env = desk.environment();
    env.push_back({"PIVORA_DIALOG_LOG", dialogs});
    RunningProgram p(program, {locked}, env);
    ASSERT_TRUE(p.started());
    // The debug log lies in the installation folder.
    const QString debugLog = QFileInfo(program).absolutePath() + "/Pivora-Debug.txt";
    const QString status = "Cannot read " + locked + ": Permission denied";

    const WindowId tips = desk.waitForWindow(p, "Tips and Tricks", 30000);
    ASSERT_NE(tips, 0u) << p.output().constData();
    // The fill has found the folder unreadable (the window says so) while the tips are up; neither
    // the warning nor the question has come.
    ASSERT_TRUE(desk.waitFor([&] { return readText(debugLog).contains("Folder:warn: " + status); }, 20000))
        << readText(debugLog).toStdString();
    QTest::qWait(300);
    EXPECT_TRUE(readText(dialogs).isEmpty()) << readText(dialogs).toStdString();
    EXPECT_EQ(desk.findWindow(p.pid(), "Pivora Version Checker"), 0u);
    desk.saveScreenshot("first-minutes-program-tips-first");

    ASSERT_TRUE(desk.key(tips, {"Escape"}));
    const WindowId question = desk.waitForWindow(p, "Pivora Version Checker", 20000);
    ASSERT_NE(question, 0u) << p.output().constData();
    // By the time the question comes, the warning has been shown and answered, once.
    const QStringList shown = readText(dialogs).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(shown.size(), 1) << readText(dialogs).toStdString();
    EXPECT_TRUE(shown[0].contains("\tThe last visited folder no longer exists or is inaccessible.")) << shown[0].toStdString();
    ASSERT_TRUE(desk.key(question, {"Escape"}));
    ASSERT_TRUE(desk.waitFor([&] { return desk.findWindow(p.pid(), "Pivora Version Checker") == 0; }, 10000));
    EXPECT_EQ(readText(dialogs).split('\n', Qt::SkipEmptyParts).size(), 1);

    WindowId win = 0;
    for (const WindowId w : desk.windowsOf(p.pid()))
        if (desk.title(w).startsWith("Pivora Version "))
            win = w;
    ASSERT_NE(win, 0u);
    desk.saveScreenshot("first-minutes-program-unreadable-folder", win);
    ASSERT_TRUE(desk.closeWindow(win));
    ASSERT_TRUE(p.waitForExit(30000)) << p.output().constData();
    EXPECT_EQ(p.exitCode(), 0);
}

} // namespace
