// The Associations page of the preferences, as a user applies it: ticks and Apply make this program
// the desktop's default for picture types, and Select None gives every type its earlier program back.
#include "tests/app/MainRoad.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStyleOptionViewItem>
#include <QTreeWidget>

#include <algorithm>
#include <csignal>
#include <sys/types.h>

using namespace testsupport;
using namespace mainroad;

namespace {

QString xdgDefault(const QString& type)
{
    QProcess p;
    p.start("xdg-mime", {"query", "default", type});
    if (!p.waitForFinished(20000))
        return "(did not finish)";
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// What desktop-file-validate says of an entry (empty: nothing).
QString validate(const QString& entry)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("desktop-file-validate", {entry});
    if (!p.waitForFinished(20000))
        return "(did not finish)";
    return QString::fromUtf8(p.readAll()).trimmed() + (p.exitCode() != 0 ? " (failed)" : "");
}

// The titles of the top-level windows of the installed program on this display (its WM_CLASS is
// "pivora", "Pivora"; this test's own windows are "test_app_x11").
QStringList programTitles()
{
    QProcess p;
    p.start("xwininfo", {"-root", "-children"});
    if (!p.waitForFinished(10000))
        return {};
    QStringList titles;
    static const QRegularExpression line("^\\s*0x[0-9a-f]+ \"(.*)\": \\(\"pivora\" \"Pivora\"\\)");
    for (const QString& l : QString::fromUtf8(p.readAllStandardOutput()).split('\n'))
        if (const auto m = line.match(l); m.hasMatch())
            titles << m.captured(1);
    return titles;
}

class AssociationsRoad : public MainRoad {
protected:
    QTreeWidget* rows() const { return frmOptions->findChild<QTreeWidget*>("vtAssociations"); }
    QTreeWidgetItem* row(const QString& ext) const
    {
        for (int i = 0; i < rows()->topLevelItemCount(); ++i)
            if (rows()->topLevelItem(i)->text(0) == ext)
                return rows()->topLevelItem(i);
        return nullptr;
    }
    // A click on the row's check box, where the user sees it.
    void tick(const QString& ext)
    {
        QTreeWidgetItem* item = row(ext);
        ASSERT_NE(item, nullptr);
        rows()->scrollToItem(item);
        QStyleOptionViewItem opt;
        opt.initFrom(rows());
        opt.rect = rows()->visualItemRect(item);
        opt.features |= QStyleOptionViewItem::HasCheckIndicator;
        const QRect box = rows()->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, rows());
        QTest::mouseClick(rows()->viewport(), Qt::LeftButton, {}, box.center());
    }
    void button(const char* name) { click(frmOptions->findChild<QPushButton*>(name)); }
    // The page's ticks as the user sees them.
    int ticked() const
    {
        int n = 0;
        for (int i = 0; i < rows()->topLevelItemCount(); ++i)
            n += rows()->topLevelItem(i)->checkState(0) == Qt::Checked;
        return n;
    }
    void onAssociationsPage(const std::function<void()>& act)
    {
        EXPECT_EQ(inPreferences([&] { shell()->Action("TBItem57")->trigger(); }, act), TfrmOptions::tabAssociations);
    }
};

} // namespace

TEST_F(AssociationsRoad, ApplyTakesTheTickedTypesAndSelectNoneGivesThemBack)
{
    qunsetenv("XDG_CURRENT_DESKTOP");
    sandbox.writeFile("usr-share/applications/other.desktop", "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %f\n");
    const QByteArray userList = "[Default Applications]\nimage/png=other.desktop;\nimage/jpeg=other.desktop;\n";
    sandbox.writeFile("config/mimeapps.list", userList);
    picture("a.jpg", quarters(400, 300));
    start({pictures});

    onAssociationsPage([&] {
        ASSERT_EQ(rows()->topLevelItemCount(), 42);
        EXPECT_EQ(ticked(), 0);
        tick("PNG");
        tick("JPG");    // its type's other extensions follow
        EXPECT_EQ(row("JPE")->checkState(0), Qt::Checked);
        EXPECT_EQ(row("JPEG")->checkState(0), Qt::Checked);
        saveShot(frmOptions->grab().toImage(), "associations-ticked");
        button("btnApplyAssociations");
        EXPECT_EQ(ticked(), 4);
    });
    EXPECT_EQ(xdgDefault("image/png"), "pivora.desktop");
    EXPECT_EQ(xdgDefault("image/jpeg"), "pivora.desktop");
    EXPECT_EQ(xdgDefault("image/gif"), "");

    // Opened again, the page shows what the desktop has.
    onAssociationsPage([&] {
        EXPECT_EQ(row("PNG")->checkState(0), Qt::Checked);
        EXPECT_EQ(row("GIF")->checkState(0), Qt::Unchecked);
        button("Button5");    // Select All
        button("btnApplyAssociations");
        EXPECT_EQ(ticked(), 42);
    });
    // Every row's type, as the desktop's own query answers it.
    QSet<QString> types;
    for (int i = 0; i < 42; ++i)
        types.insert(FileTypeMimeType("." + rows()->topLevelItem(i)->text(0)));
    for (const QString& type : types)
        EXPECT_EQ(xdgDefault(type), "pivora.desktop") << type.toStdString();

    onAssociationsPage([&] {
        EXPECT_EQ(ticked(), 42);
        button("Button6");    // Select None
        button("btnApplyAssociations");
        EXPECT_EQ(ticked(), 0);
    });
    EXPECT_EQ(xdgDefault("image/png"), "other.desktop");
    EXPECT_EQ(xdgDefault("image/jpeg"), "other.desktop");
    EXPECT_EQ(xdgDefault("image/gif"), "");
    QFile list(sandbox.path("config/mimeapps.list"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    EXPECT_EQ(list.readAll(), userList);
    EXPECT_FALSE(QFile::exists(sandbox.path("data/applications/pivora.desktop")));
    EXPECT_FALSE(QFile::exists(sandbox.path("data/mime/packages/pivora.xml")));
}

TEST_F(AssociationsRoad, AFailureEndsTheBatchWithItsMessageAndThePageShowsTheRealState)
{
    DialogRecorder dialogs;
    QDir().mkpath(sandbox.path("config/mimeapps.list"));    // a folder in the list's place
    picture("a.jpg", quarters(400, 300));
    start({pictures});
    onAssociationsPage([&] {
        button("Button5");
        button("btnApplyAssociations");
        EXPECT_EQ(ticked(), 0);
    });
    ASSERT_EQ(dialogs.count(), 1) << dialogs.texts().join("|").toStdString();
    EXPECT_TRUE(dialogs.last().text.contains(sandbox.path("config/mimeapps.list"))) << dialogs.last().text.toStdString();
    EXPECT_TRUE(dialogs.last().text.contains("Is a directory"));
}

TEST_F(AssociationsRoad, AFailureMidwayKeepsTheTypesBeforeItAndADesktopsOwnChoiceLeavesItsRowUnticked)
{
    qunsetenv("XDG_CURRENT_DESKTOP");
    DialogRecorder dialogs;
    QDir().mkpath(sandbox.path("data/mime/packages/pivora.xml"));    // our package cannot be written
    picture("a.jpg", quarters(400, 300));
    start({pictures});
    onAssociationsPage([&] {
        tick("BMP");
        tick("CEL");    // after BMP on the page, and a type of our own
        tick("PNG");    // after CEL: the batch has ended before it
        button("btnApplyAssociations");
        EXPECT_EQ(row("BMP")->checkState(0), Qt::Checked);
        EXPECT_EQ(row("DIB")->checkState(0), Qt::Checked);
        EXPECT_EQ(row("CEL")->checkState(0), Qt::Unchecked);
        EXPECT_EQ(row("PNG")->checkState(0), Qt::Unchecked);
    });
    ASSERT_EQ(dialogs.count(), 1) << dialogs.texts().join("|").toStdString();
    EXPECT_TRUE(dialogs.last().text.contains(sandbox.path("data/mime/packages/pivora.xml"))) << dialogs.last().text.toStdString();
    EXPECT_EQ(xdgDefault("image/bmp"), "pivora.desktop");
    EXPECT_EQ(xdgDefault("image/png"), "");

    // The desktop's own list comes first and names another program: Apply says so, writes nothing,
    // and the row stays unticked; that list is not ours to change.
    sandbox.writeFile("usr-share/applications/other.desktop", "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %f\n");
    const QByteArray desktopList = "[Default Applications]\nimage/png=other.desktop;\n";
    const QString desktopListPath = sandbox.writeFile("config/xfce-mimeapps.list", desktopList);
    const QByteArray userList = readAll(sandbox.path("config/mimeapps.list"));
    const QByteArray entry = readAll(sandbox.path("data/applications/pivora.desktop"));
    qputenv("XDG_CURRENT_DESKTOP", "XFCE");
    onAssociationsPage([&] {
        tick("PNG");
        button("btnApplyAssociations");
        EXPECT_EQ(row("PNG")->checkState(0), Qt::Unchecked);
        EXPECT_EQ(row("BMP")->checkState(0), Qt::Checked);
    });
    qunsetenv("XDG_CURRENT_DESKTOP");
    ASSERT_EQ(dialogs.count(), 2);
    EXPECT_TRUE(dialogs.last().text.contains(desktopListPath)) << dialogs.last().text.toStdString();
    EXPECT_TRUE(dialogs.last().text.contains("image/png files with other.desktop")) << dialogs.last().text.toStdString();
    EXPECT_EQ(readAll(desktopListPath), desktopList);
    EXPECT_EQ(readAll(sandbox.path("config/mimeapps.list")), userList);
    EXPECT_EQ(readAll(sandbox.path("data/applications/pivora.desktop")), entry);
}

// The desktop's own tools open a PNG with this program once it is ticked: xdg-mime and gio name it,
// and xdg-open starts the real program on the file instead of the other program; unticked again, the
// user's list is what it was, byte for byte.
TEST_F(AssociationsRoad, XdgOpenStartsThisProgramOnTheFileAndUntickingGivesTheListBack)
{
    qunsetenv("XDG_CURRENT_DESKTOP");
    const QString record = sandbox.path("other-started.txt");
    const QString other = sandbox.writeFile("bin/other", ("#!/bin/sh\necho \"$@\" >> " + record + "\n").toUtf8());
    QFile::setPermissions(other, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    sandbox.writeFile("usr-share/applications/other.desktop",
                      ("[Desktop Entry]\nType=Application\nName=Other\nExec=" + other + " %f\n").toUtf8());
    const QByteArray userList = "[Default Applications]\nimage/png=other.desktop;\n\n[Added Associations]\nimage/png=other.desktop;\n";
    sandbox.writeFile("config/mimeapps.list", userList);
    const QString program = sandbox.installProgram("pivora");
    ASSERT_FALSE(program.isEmpty());
    picture("a.jpg", quarters(400, 300));
    const QString png = picture("x.png", quarters(300, 200));
    start({pictures});
    frmOptions->ProgramFile = program;    // the installed program, not this test's

    onAssociationsPage([&] {
        tick("PNG");
        button("btnApplyAssociations");
    });
    EXPECT_EQ(xdgDefault("image/png"), "pivora.desktop");
    QProcess gio;
    // Its words and quotes follow the locale: English in UTF-8 whatever the user running the tests has
    // (a new account's locale may be POSIX, where the quotes come out as "?").
    QProcessEnvironment gioEnv = QProcessEnvironment::systemEnvironment();
    gioEnv.insert("LC_ALL", "C.UTF-8");
    gio.setProcessEnvironment(gioEnv);
    gio.start("gio", {"mime", "image/png"});
    ASSERT_TRUE(gio.waitForFinished(20000));
    const QString gioSays = QString::fromUtf8(gio.readAllStandardOutput());
    EXPECT_TRUE(gioSays.startsWith("Default application for “image/png”: pivora.desktop")) << gioSays.toStdString();

    QProcess open;
    open.start("xdg-open", {png});
    qint64 pid = 0;
    ASSERT_TRUE(waitUntil([&] { return (pid = processOfProgram(program)) > 0; }, 20000)) << open.readAllStandardError().constData();
    QStringList titles;
    EXPECT_TRUE(waitUntil([&] {
        titles = programTitles();
        return std::any_of(titles.begin(), titles.end(), [](const QString& t) { return t.startsWith("x.png - "); });
    }, 30000)) << titles.join(" | ").toStdString();
    ::kill(pid_t(pid), SIGTERM);
    EXPECT_TRUE(open.waitForFinished(20000));
    EXPECT_FALSE(QFile::exists(record)) << "the other program started";

    onAssociationsPage([&] {
        tick("PNG");
        button("btnApplyAssociations");
        EXPECT_EQ(row("PNG")->checkState(0), Qt::Unchecked);
    });
    EXPECT_EQ(xdgDefault("image/png"), "other.desktop");
    EXPECT_EQ(readAll(sandbox.path("config/mimeapps.list")), userList);
}

// The launcher scripts/install.sh writes is the entry the types go into: ticking every type and
// clearing them again leaves it as installed, and valid.
TEST_F(AssociationsRoad, TickingAndClearingEveryTypeKeepsTheInstalledLauncher)
{
    qunsetenv("XDG_CURRENT_DESKTOP");
    const QString dest = sandbox.path("installed/");
    QProcess install;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PIVORA_BUILD", qEnvironmentVariable("PIVORA_BUILD_DIR"));
    install.setProcessEnvironment(env);
    install.start("bash", {sourceDir() + "/scripts/install.sh", dest});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().constData();
    const QString entry = sandbox.path("data/applications/pivora.desktop");
    const QByteArray installed = readAll(entry);
    ASSERT_TRUE(installed.contains("Exec=" + dest.toUtf8() + "pivora %f")) << installed.constData();
    picture("a.jpg", quarters(400, 300));
    start({pictures});
    frmOptions->ProgramFile = dest + "pivora";

    onAssociationsPage([&] {
        button("Button5");    // Select All
        button("btnApplyAssociations");
        EXPECT_EQ(ticked(), 42);
    });
    EXPECT_TRUE(readAll(entry).contains("\nMimeType=image/"));
    EXPECT_EQ(validate(entry), "");
    EXPECT_EQ(xdgDefault("image/png"), "pivora.desktop");
    onAssociationsPage([&] {
        button("Button6");    // Select None
        button("btnApplyAssociations");
        EXPECT_EQ(ticked(), 0);
    });
    EXPECT_EQ(readAll(entry), installed);
    EXPECT_EQ(validate(entry), "");
}
