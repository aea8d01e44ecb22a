// The folder tree, the address bar and the favourites on a fixture tree in the sandbox: lazy
// filling off the user-interface thread, awkward folder names, symlink loops, unreadable, vanished
// and hanging folders, the favourites' registry round trip and the first fill.
#include "core/ShellFolderItem.h"
#include "core/VuxIvGlobals.h"
#include "mainwindow/FavoritesBox.h"
#include "mainwindow/FolderBrowser.h"
#include "mainwindow/FolderTree.h"
#include "mainwindow/Main.h"
#include "platform/registry/Registry.h"
#include "tests/support/DialogRecorder.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>

using plat::ModalResult;

namespace {

// The names exercise blanks, non-ASCII text, an embedded newline, leading dashes, a hidden
// dot-name and mixed case for the sort order.
const QStringList kAwkwardNames = {"with blank", "ünïcödé 写真", "new\nline", "-dash", "--", ".hidden", "Zebra", "apple"};

// A lister whose calls on paths containing "hang" block until released, as a dead network mount
// does; and one whose listing of paths containing "locked" fails as an unreadable folder does.
class FaultLister : public TFolderLister {
public:
    // Both `Probe` and `List` block first, so a hanging path stalls whichever call the tree makes.
    plat::FolderProbe Probe(const QString& path) override
    {
        block(path);
        return TFolderLister::Probe(path);
    }
    plat::FolderListing List(const QString& path) override
    {
        block(path);
        // The locked check runs after the block. It returns a listing with no entries and `EACCES`
        // as its error, which the tree must turn into a tooltip.
        if (path.contains("locked")) {
            plat::FolderListing l;
            l.error = EACCES;
            return l;
        }
        return TFolderLister::List(path);
    }
    // Setting the flag under the mutex and notifying all waiters frees every thread stuck in
    // `block`. The flag is never reset, so later calls on "hang" paths pass straight through.
    void release()
    {
        std::lock_guard<std::mutex> g(m);
        released = true;
        cv.notify_all();
    }
    ~FaultLister() override { release(); }

private:
    // Paths without "hang" return at once without taking the lock. The predicate form of `wait`
    // re-checks `released` after any wakeup.
    void block(const QString& path)
    {
        if (!path.contains("hang"))
            return;
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [this] { return released; });
    }
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
};

// The window as the browser sees it, answered by hand.
class FakeBrowserHost : public IFolderBrowserHost {
public:
    // `pending` decides whether folder changes are held back; one test flips it mid-way.
    bool FirstFillPending() const override { return pending; }
    bool CaptureRequested() const override { return false; }
    bool Cancelled() const override { return false; }
    // Each registered property is kept by key with its getter and setter, so the test can drive
    // both directions; the storage kind is ignored.
    void AddStoredProperty(TFormStorage, const QString& Key, std::function<QVariant()> Get,
                           std::function<void(const QVariant&)> Set) override
    {
        stored[Key] = {std::move(Get), std::move(Set)};
    }
    void ClearPlayList() override { ++playListsCleared; }

    bool pending = true;
    int playListsCleared = 0;
    std::map<QString, std::pair<std::function<QVariant()>, std::function<void(const QVariant&)>>> stored;
};

// `SetUp` builds the fixture tree. It has a folder with a `sub` child for each awkward name, a
// plain file, a dangling link, a link to apple, and `loopy` with links to `..` and `.` that point
// back up the tree.
class FolderBrowserTest : public testsupport::SandboxTest {
protected:
    void SetUp() override
    {
        fixture = sandbox.path("tree");
        QDir().mkpath(fixture);
        for (const QString& n : kAwkwardNames)
            QDir().mkpath(fixture + "/" + n + "/sub");
        sandbox.writeFile("tree/file.jpg", "not a folder");
        QFile::link(fixture + "/nowhere", fixture + "/dangling");
        QFile::link(fixture + "/apple", fixture + "/link to apple");
        QDir().mkpath(fixture + "/loopy");
        QFile::link("..", fixture + "/loopy/up");
        QFile::link(".", fixture + "/loopy/self");
    }
    // Releases any worker thread still blocked on a "hang" path.
    void TearDown() override { lister->release(); }

    // A browser on its own (no main window) whose tree holds the fixture only.
    std::unique_ptr<TFolderBrowser> makeBrowser()
    {
        // No host is passed, so the browser runs without a main window. Its tree is rooted at the
        // fixture alone.
        auto b = std::make_unique<TFolderBrowser>(nullptr, lister);
        b->Explorer()->SetRoots({fixture});
        return b;
    }
    QStringList childNames(TFolderTree* tree, const QModelIndex& parent)
    {
        QStringList names;
        for (int i = 0; i < tree->model()->rowCount(parent); ++i)
            names << tree->model()->index(i, 0, parent).data().toString();
        return names;
    }
    // Collapsing first makes the expand a real change, which forces a fresh read even of an
    // already open node. The spy exists before the expand, so the signal cannot be missed. Returns
    // false when the path has no node.
    bool expandAndWait(TFolderTree* tree, const QString& path)
    {
        QSignalSpy listed(tree, &TFolderTree::FolderListed);
        const QModelIndex node = tree->IndexOf(path);
        if (!node.isValid())
            return false;
        tree->collapse(node);
        tree->expand(node);
        return waitListed(listed, path);
    }
    // Polls for up to 5000 ms for any `FolderListed` emission whose first argument equals `path`.
    // Emissions for other folders are ignored.
    static bool waitListed(QSignalSpy& listed, const QString& path)
    {
        return QTest::qWaitFor([&] {
            return std::any_of(listed.begin(), listed.end(), [&](const QList<QVariant>& l) { return l.at(0).toString() == path; });
        }, 5000);
    }
    // Succeeds only if the callback runs within 5000 ms and reports the folder found.
    bool browse(TFolderTree* tree, const QString& path)
    {
        bool done = false, found = false;
        tree->BrowseTo(path, [&](bool f) { done = true; found = f; });
        return QTest::qWaitFor([&] { return done; }, 5000) && found;
    }

    QString fixture;
    // Shared between the test and the browser, so the test can release it while the tree's worker
    // is still using it.
    std::shared_ptr<FaultLister> lister = std::make_shared<FaultLister>();
    testsupport::DialogRecorder boxes;
};

TEST_F(FolderBrowserTest, ExpandListsFoldersOnlySortedWithAwkwardNames)
{
    auto b = makeBrowser();
    TFolderTree* tree = b->Explorer();
    ASSERT_TRUE(expandAndWait(tree, fixture));
    const QStringList names = childNames(tree, tree->IndexOf(fixture));
    // Folders and links to folders, hidden ones included; no files, no dangling links, no placeholder.
    QStringList expected = kAwkwardNames;
    expected << "link to apple" << "loopy";
    // Case-insensitive order comes first, and only ties fall back to the case-sensitive compare.
    // So "apple" sorts before "Zebra" even though 'Z' is below 'a'. Likewise "--" comes before
    // "-dash", since '-' is below 'd'.
    std::sort(expected.begin(), expected.end(), [](const QString& a, const QString& c) {
        const int r = QString::compare(a, c, Qt::CaseInsensitive);
        return r != 0 ? r < 0 : a < c;
    });
    EXPECT_EQ(names, expected);

    // Every name selects its own folder through the tree's change event.
    QSignalSpy selected(tree, &TFolderTree::FolderSelected);
    for (const QString& n : kAwkwardNames) {
        tree->setCurrentIndex(tree->IndexOf(fixture + "/" + n));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !selected.isEmpty(); }, 5000)) << n.toStdString();
        EXPECT_EQ(selected.takeLast().at(0).toString(), fixture + "/" + n);
        // Emptying the spy each round means the wait sees only the emission for the next name.
        selected.clear();
    }
}

TEST_F(FolderBrowserTest, SymlinkLoopIsShownButNeverExpands)
{
    auto b = makeBrowser();
    TFolderTree* tree = b->Explorer();
    ASSERT_TRUE(expandAndWait(tree, fixture));
    ASSERT_TRUE(expandAndWait(tree, fixture + "/loopy"));
    // Each loop link appears as a node but offers no children, and expanding it produces no
    // `FolderListed` signal.
    for (const QString& loop : {fixture + "/loopy/up", fixture + "/loopy/self"}) {
        const QModelIndex node = tree->IndexOf(loop);
        ASSERT_TRUE(node.isValid()) << loop.toStdString();
        EXPECT_EQ(tree->model()->rowCount(node), 0) << "a loop offers no children";
        QSignalSpy listed(tree, &TFolderTree::FolderListed);
        tree->expand(node);
        // 100 ms gives a worker time to report. An empty spy afterwards shows the loop was never
        // read.
        QTest::qWait(100);
        EXPECT_TRUE(listed.isEmpty()) << "a loop is never read";
    }
    // A folder reached by a link that is no loop expands as usual.
    ASSERT_TRUE(expandAndWait(tree, fixture + "/link to apple"));
    EXPECT_EQ(childNames(tree, tree->IndexOf(fixture + "/link to apple")), QStringList{"sub"});
}

TEST_F(FolderBrowserTest, AddressBarOpensTypedPathAndRefusesMissingOne)
{
    auto b = makeBrowser();
    QSignalSpy change(b.get(), &TFolderBrowser::ExplorerChange);
    QLineEdit* edit = b->ExplorerCombo()->lineEdit();
    const QString target = fixture + "/ünïcödé 写真/sub";
    // The typed text keeps its trailing "/", but the change signal, `CurrentFolder`, the caption
    // and the tree all carry the path without it.
    edit->setText(target + "/");   // a trailing "/" names the same folder
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !change.isEmpty(); }, 5000));
    EXPECT_EQ(change.takeFirst().at(0).toString(), target);
    ASSERT_NE(CurrentFolder, nullptr);
    EXPECT_EQ(CurrentFolder->ParsingName(), target);
    EXPECT_EQ(b->Panel2Caption(), target);
    EXPECT_EQ(b->Explorer()->CurrentPath(), target);
    EXPECT_TRUE(b->Explorer()->isExpanded(b->Explorer()->IndexOf(fixture + "/ünïcödé 写真")));
    EXPECT_EQ(edit->text(), target + "/") << "the address bar keeps what was typed";

    // The folder shown already: the list is not rooted again.
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::qWait(150);
    EXPECT_TRUE(change.isEmpty());

    // A missing path and a plain file are both refused with the same warning. `CurrentFolder`
    // stays on the last good folder.
    for (const QString& bad : {fixture + "/missing", fixture + "/file.jpg"}) {
        boxes.clear();
        edit->setText(bad);
        QTest::keyClick(edit, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.count() == 1; }, 5000)) << bad.toStdString();
        EXPECT_EQ(boxes.last().text, "Error locating folder: " + bad + " It either no longer exists or is inaccessible");
        EXPECT_EQ(boxes.last().type, plat::DialogType::Warning);
        EXPECT_EQ(CurrentFolder->ParsingName(), target);
    }
    EXPECT_TRUE(change.isEmpty());
    // The address-bar flag is not left set after the refusals.
    EXPECT_FALSE(b->AddressBarChanging());
}

TEST_F(FolderBrowserTest, FolderRemovedWhileShownMovesToItsParent)
{
    auto b = makeBrowser();
    TFolderTree* tree = b->Explorer();
    QSignalSpy change(b.get(), &TFolderBrowser::ExplorerChange);
    const QString shown = fixture + "/with blank/sub";
    QSignalSpy listed(tree, &TFolderTree::FolderListed);
    // One browse gives one change, and the parent is listed on the way down.
    ASSERT_TRUE(browse(tree, shown));
    ASSERT_EQ(change.count(), 1);
    ASSERT_TRUE(waitListed(listed, fixture + "/with blank")) << "browsing expands the parents and reads them";

    // Gone while shown; the tree learns it when the parent is read again.
    ASSERT_TRUE(QDir(shown).removeRecursively());
    ASSERT_TRUE(expandAndWait(tree, fixture + "/with blank"));
    EXPECT_FALSE(tree->IndexOf(shown).isValid());
    ASSERT_TRUE(QTest::qWaitFor([&] { return change.count() == 2; }, 5000));
    EXPECT_EQ(change.last().at(0).toString(), fixture + "/with blank");
    EXPECT_EQ(CurrentFolder->ParsingName(), fixture + "/with blank");

    // Gone before the tree noticed: choosing its node drops it instead of showing it.
    ASSERT_TRUE(expandAndWait(tree, fixture + "/Zebra"));
    const QString stale = fixture + "/Zebra/sub";
    ASSERT_TRUE(QDir(stale).removeRecursively());
    // This node is stale because the folder went before any re-read. Selecting it moves to its
    // parent, change number 3, and removes the node.
    tree->setCurrentIndex(tree->IndexOf(stale));
    ASSERT_TRUE(QTest::qWaitFor([&] { return change.count() == 3; }, 5000));
    EXPECT_EQ(change.last().at(0).toString(), fixture + "/Zebra");
    EXPECT_FALSE(tree->IndexOf(stale).isValid());
}

TEST_F(FolderBrowserTest, UnreadableFolderShowsEmptyWithReasonAndNoCrash)
{
    auto b = makeBrowser();
    TFolderTree* tree = b->Explorer();
    const QString locked = fixture + "/locked";
    // The path contains "locked", so the fault lister reports `EACCES` even though `inner` exists
    // on disk. Argument 1 of `FolderListed` is false for the failed read.
    QDir().mkpath(locked + "/inner");
    ASSERT_TRUE(expandAndWait(tree, fixture));
    QSignalSpy listed(tree, &TFolderTree::FolderListed);
    tree->expand(tree->IndexOf(locked));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !listed.isEmpty(); }, 5000));
    EXPECT_FALSE(listed.last().at(1).toBool());
    EXPECT_EQ(tree->model()->rowCount(tree->IndexOf(locked)), 0);
    EXPECT_TRUE(tree->IndexOf(locked).data(Qt::ToolTipRole).toString().contains(QString::fromLocal8Bit(strerror(EACCES))));
}

TEST_F(FolderBrowserTest, RealUnreadableFolderIsRefusedByTheAddressBar)
{
    // Root bypasses permission bits, so the refusal could not be observed.
    if (geteuid() == 0)
        GTEST_SKIP() << "root may enter any folder";
    auto b = makeBrowser();
    const QString locked = fixture + "/mode000";
    QDir().mkpath(locked);
    // Empty permissions give mode 000. They are restored at the end so the sandbox can be entered
    // again.
    QFile::setPermissions(locked, QFileDevice::Permissions());
    b->ExplorerComboPathChange(locked);
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.count() == 1; }, 5000));
    EXPECT_TRUE(boxes.last().text.startsWith("Error locating folder: " + locked));
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(FolderBrowserTest, HangingMountNeverFreezesTheWindow)
{
    auto b = makeBrowser();
    TFolderTree* tree = b->Explorer();
    // After 200 ms without an answer the loading placeholder turns into the not-responding text.
    tree->Worker()->SetTimeout(200);
    const QString hang = fixture + "/hang";
    QDir().mkpath(hang + "/inside");
    ASSERT_TRUE(expandAndWait(tree, fixture));

    // The user-interface thread keeps turning while the listing hangs: a timer fires on time, the
    // placeholder shows, then says the folder does not answer.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    QElapsedTimer clock;
    clock.start();
    const QModelIndex node = tree->IndexOf(hang);
    tree->expand(node);
    EXPECT_LT(clock.elapsed(), 100);
    EXPECT_EQ(childNames(tree, node), QStringList{TFolderTree::LoadingText});
    ASSERT_TRUE(QTest::qWaitFor([&] { return childNames(tree, node) == QStringList{TFolderTree::NotRespondingText}; }, 5000));
    EXPECT_GE(ticks, 5);

    // Choosing it, or typing it, neither blocks nor shows it; the address bar says it is inaccessible.
    QSignalSpy change(b.get(), &TFolderBrowser::ExplorerChange);
    // The typed path contains "hang", so the lister blocks on it. The browser answers with the
    // error box instead of waiting, and emits no change.
    b->ExplorerComboPathChange(hang + "/inside");
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.count() == 1; }, 5000));
    EXPECT_TRUE(boxes.last().text.startsWith("Error locating folder: " + hang + "/inside"));
    EXPECT_TRUE(change.isEmpty());

    // The mount comes back: the late answer fills the folder in.
    lister->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return childNames(tree, node) == QStringList{"inside"}; }, 5000));
}

TEST_F(FolderBrowserTest, FavouritesSortNoDuplicatesDeleteKeyAndClearList)
{
    auto b = makeBrowser();
    TFavoritesBox* fav = b->Favorites();
    fav->EnsureClearListEntry();
    // "/b/x/" and "/b/./x" resolve to "/b/x" and add no duplicates. The entries stay sorted after
    // "*Clear List*", and the current text is the last added folder.
    for (const char* f : {"/b/x", "/A/y", "/a/z", "/b/x/", "/b/./x"})
        b->AddFavoriteFolder(f);
    EXPECT_EQ(fav->Entries(), (QStringList{"*Clear List*", "/A/y", "/a/z", "/b/x"}));
    EXPECT_EQ(fav->currentText(), "/b/x");

    // Delete: refused for "*Clear List*", removes anything else, nothing without a current entry.
    QKeyEvent del(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier);
    fav->setCurrentIndex(0);
    QApplication::sendEvent(fav, &del);
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().text, "That item cannot be deleted");
    fav->setCurrentIndex(1);
    QApplication::sendEvent(fav, &del);
    EXPECT_EQ(fav->Entries(), (QStringList{"*Clear List*", "/a/z", "/b/x"}));
    // With no current entry (-1), Delete removes nothing and the count stays at 3.
    fav->setCurrentIndex(-1);
    QApplication::sendEvent(fav, &del);
    EXPECT_EQ(fav->count(), 3);

    // Clear list: No keeps, Yes clears; with "*Clear List*" alone nothing is asked.
    boxes.clear();
    boxes.answer(ModalResult::No);
    boxes.answer(ModalResult::Yes);
    emit fav->activated(0);
    EXPECT_EQ(fav->count(), 3);
    emit fav->activated(0);
    ASSERT_EQ(boxes.count(), 2);
    EXPECT_EQ(boxes.last().text, "Do you really want to clear the Favorites list?");
    EXPECT_EQ(boxes.last().caption, "Pivora");
    EXPECT_TRUE(boxes.last().stayOnTop);
    EXPECT_EQ(fav->Entries(), QStringList{"*Clear List*"});
    EXPECT_EQ(fav->currentIndex(), -1);
    emit fav->activated(0);
    EXPECT_EQ(boxes.count(), 2);
}

TEST_F(FolderBrowserTest, ChoosingFavouriteBrowsesOrOffersToDeleteMissingOne)
{
    auto b = makeBrowser();
    TFavoritesBox* fav = b->Favorites();
    fav->EnsureClearListEntry();
    const QString good = fixture + "/-dash/sub", gone = fixture + "/gone";
    fav->AddEntry(good);
    fav->AddEntry(gone);
    QSignalSpy change(b.get(), &TFolderBrowser::ExplorerChange);
    // A favourite that exists browses to it and also shows it in the address bar.
    emit fav->activated(fav->FindEntry(good));
    ASSERT_TRUE(QTest::qWaitFor([&] { return change.count() == 1; }, 5000));
    EXPECT_EQ(change.last().at(0).toString(), good);
    EXPECT_EQ(b->ExplorerCombo()->currentText(), good);

    const QString question = "Error locating folder: " + gone
                             + " It either no longer exists or is inaccessible\nat this time. Do you want to delete this entry?";
    // For a missing favourite, No keeps the entry and Yes deletes it; neither answer produces a
    // folder change.
    boxes.answer(ModalResult::No);
    emit fav->activated(fav->FindEntry(gone));
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.count() == 1; }, 5000));
    EXPECT_EQ(boxes.last().text, question);
    EXPECT_EQ(boxes.last().buttons, plat::mbYesNo);
    EXPECT_GE(fav->FindEntry(gone), 0);
    boxes.answer(ModalResult::Yes);
    emit fav->activated(fav->FindEntry(gone));
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.count() == 2; }, 5000));
    EXPECT_LT(fav->FindEntry(gone), 0);
    EXPECT_EQ(change.count(), 1);
}

TEST_F(FolderBrowserTest, FavouritesRegistryRoundTrip)
{
    {
        plat::Registry reg;
        ASSERT_TRUE(reg.openKey(TFavoritesBox::FavoritesKey, true));
        for (const char* name : {"Fav0", "Fav1", "Fav2", "Fav3", "Fav4", "Fav5", "Fav6", "Fav7"})
            reg.writeString(name, QString());
        reg.writeString("Fav0", "*Clear List*");
        reg.writeString("Fav1", "/z/new\nline");
        reg.writeString("Fav3", "/a/-x");
        // Loading keeps "*Clear List*" first and sorts the rest; the empty Fav2 adds nothing. Fav4
        // is a number, so Fav5 is never reached.
        reg.writeDWord("Fav4", 7);   // not text: loading stops here
        reg.writeString("Fav5", "/never/read");
    }
    TFavoritesBox box;
    box.LoadFavorites();
    EXPECT_EQ(box.Entries(), (QStringList{"*Clear List*", "/a/-x", "/z/new\nline"}));
    // Saving rewrites the key with only as many values as entries, so Fav3 to Fav7 disappear and
    // the third entry lands in Fav2.
    box.SaveFavorites();
    TFavoritesBox again;
    again.LoadFavorites();
    EXPECT_EQ(again.Entries(), box.Entries());
    plat::Registry reg;
    ASSERT_TRUE(reg.openKeyReadOnly(TFavoritesBox::FavoritesKey));
    EXPECT_EQ(reg.valueNames(), (QStringList{"Fav0", "Fav1", "Fav2"})) << "rewritten whole, nothing stale";
    EXPECT_EQ(reg.readString("Fav2"), "/z/new\nline");
}

TEST_F(FolderBrowserTest, FirstFillOpensHomeOnFirstStartAndWarnsForVanishedFolder)
{
    // This uses the full main window with no command-line file. The posted `WM_FIRSTFOLDERFILL`
    // message runs the first fill, which on a first start opens the home folder without a warning.
    auto w = std::make_unique<TfrmMain>();
    TFolderBrowser* b = w->FolderBrowser();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->findChild<QWidget*>("Explorer"), b->Explorer());
    ASSERT_TRUE(w->CommandLineFile().isEmpty());

    QSignalSpy change(b, &TFolderBrowser::ExplorerChange);
    QSignalSpy done(b, &TFolderBrowser::FirstFillDone);
    plat::postMessage(w->MessageHandle(), WM_FIRSTFOLDERFILL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() == 1; }, 5000));
    EXPECT_EQ(boxes.count(), 0) << "the very first start is no vanished folder";
    ASSERT_EQ(change.count(), 1);
    EXPECT_EQ(change.last().at(0).toString(), QDir::homePath());
    EXPECT_EQ(b->Panel2Caption(), QDir::homePath());
    EXPECT_EQ(b->Favorites()->itemText(0), "*Clear List*");

    const QString gone = fixture + "/Zebra";
    b->AddFavoriteFolder(fixture + "/apple");
    b->AddFavoriteFolder(gone);
    // Destroying the window saves the favourites and clears `CurrentFolder`.
    w.reset();   // the favourites are written back when the window goes
    EXPECT_EQ(CurrentFolder, nullptr);

    // The next start, whose last folder has gone meanwhile: the warning, and its favourite removed.
    QDir(gone).removeRecursively();
    w = std::make_unique<TfrmMain>();
    b = w->FolderBrowser();
    EXPECT_GE(b->Favorites()->FindEntry(gone), 0);
    // Setting the caption makes the deleted folder the last visited one for the next first fill.
    b->SetPanel2Caption(gone);
    QSignalSpy done2(b, &TFolderBrowser::FirstFillDone);
    b->FirstFolderFill();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done2.count() == 1; }, 5000));
    ASSERT_EQ(boxes.count(), 1);
    EXPECT_EQ(boxes.last().text, "The last visited folder no longer exists or is inaccessible.\n"
                                 "Entry will be deleted from favorites list");
    EXPECT_EQ(boxes.last().buttons, plat::mbOK);
    EXPECT_EQ(boxes.last().type, plat::DialogType::Warning);
    EXPECT_LT(b->Favorites()->FindEntry(gone), 0);
    EXPECT_EQ(CurrentFolder, nullptr);
    w.reset();
    TFavoritesBox stored;
    stored.LoadFavorites();
    // What the second window saved no longer holds the removed favourite, only the remaining one.
    EXPECT_EQ(stored.Entries(), (QStringList{"*Clear List*", fixture + "/apple"}));
}

TEST_F(FolderBrowserTest, WindowsPendingFirstFillHoldsFolderChangesBack)
{
    FakeBrowserHost host;
    TFolderBrowser b(&host, lister);
    TFolderTree* tree = b.Explorer();
    tree->SetRoots({fixture});
    QSignalSpy change(&b, &TFolderBrowser::ExplorerChange);

    // Until the window's first fill has run, a folder change only records the folder.
    ASSERT_TRUE(browse(tree, fixture + "/apple"));
    EXPECT_EQ(CurrentFolder->ParsingName(), fixture + "/apple");
    EXPECT_EQ(host.playListsCleared, 1);
    QTest::qWait(50);
    EXPECT_EQ(change.count(), 0);

    // Once the first fill is done, changes are emitted, and the playlist is cleared again.
    host.pending = false;
    ASSERT_TRUE(browse(tree, fixture + "/Zebra"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return change.count() == 1; }, 5000));
    EXPECT_EQ(change.last().at(0).toString(), fixture + "/Zebra");
    EXPECT_EQ(host.playListsCleared, 2);

    // The centre caption is what the window stores with its placement, both ways.
    ASSERT_EQ(host.stored.count("Panel2.Caption"), 1u);
    host.stored["Panel2.Caption"].second(QVariant(fixture));
    EXPECT_EQ(b.Panel2Caption(), fixture);
    EXPECT_EQ(host.stored["Panel2.Caption"].first().toString(), fixture);
}

TEST_F(FolderBrowserTest, FolderPaneCloseAndShow)
{
    auto b = makeBrowser();
    b->show();
    // At start the folder pane is hidden and the address bar shown. `btnShowFolders` swaps them
    // and disables itself; SpeedButton2 swaps them back and re-enables it.
    EXPECT_FALSE(b->Panel5()->isVisible());
    EXPECT_TRUE(b->AddressBar()->isVisible());
    b->btnShowFolders()->trigger();
    EXPECT_TRUE(b->Panel5()->isVisible());
    EXPECT_FALSE(b->AddressBar()->isVisible());
    EXPECT_FALSE(b->btnShowFolders()->isEnabled());
    QTest::mouseClick(b->findChild<QToolButton*>("SpeedButton2"), Qt::LeftButton);
    EXPECT_FALSE(b->Panel5()->isVisible());
    EXPECT_TRUE(b->AddressBar()->isVisible());
    EXPECT_TRUE(b->btnShowFolders()->isEnabled());
}

} // namespace
