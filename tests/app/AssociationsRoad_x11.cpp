// The Associations page of the preferences, as a user applies it: ticks and Apply make this program
// the desktop's default for picture types, and Select None gives every type its earlier program back.
#include "tests/app/MainRoad.h"

#include <QProcess>
#include <QStyleOptionViewItem>
#include <QTreeWidget>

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

    // The desktop's own list comes first and names another program: the row shows that after Apply,
    // and that list is not ours to change.
    sandbox.writeFile("usr-share/applications/other.desktop", "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %f\n");
    const QByteArray desktopList = "[Default Applications]\nimage/png=other.desktop;\n";
    const QString desktopListPath = sandbox.writeFile("config/test-mimeapps.list", desktopList);
    qputenv("XDG_CURRENT_DESKTOP", "Test");
    onAssociationsPage([&] {
        tick("PNG");
        button("btnApplyAssociations");
        EXPECT_EQ(row("PNG")->checkState(0), Qt::Unchecked);
        EXPECT_EQ(row("BMP")->checkState(0), Qt::Checked);
    });
    qunsetenv("XDG_CURRENT_DESKTOP");
    EXPECT_EQ(dialogs.count(), 1);
    QFile f(desktopListPath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), desktopList);
}
