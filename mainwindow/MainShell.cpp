/*
 * Builds and runs the main window's shell. Its menus, toolbars, toolbar controls and tab pages
 * come from the ShellContainers, ShellCommands and ShellPages tables, and each one is registered
 * by objectName in the FActions, FMenus, FToolbars and FControls maps, which the item setters use
 * to reach it. A command does nothing by itself: when it is triggered it looks up a handler that
 * other code registers with SetHandler, and an action counts as enabled only while such a handler
 * is bound (or it is a label or a menu) and its requested state allows it. The constructor must
 * build containers before commands, because commands are placed into containers by name, and pages
 * after both. Event filters step through the shown pages with keys and the wheel, offer the
 * start-up tips once, and dock floating toolbars back on a double click, while an idle timer
 * refreshes the cache-size status panel.
 */
#include "mainwindow/MainShell.h"

#include "core/PivoraOptions.h"
#include "core/VuxIvGlobals.h"
#include "mainwindow/GradientDock.h"
#include "mainwindow/ShellCommands.h"
#include "mainwindow/ShellGeometry.h"
#include "mainwindow/TipsDialog.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/registry/Registry.h"
#include "platform/shell/Launcher.h"
#include "platform/themes/DeferredIcon.h"

#include <QAbstractItemView>
#include <QAction>
#include <QShortcut>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMainWindow>
#include <QMenuBar>
#include <QScrollBar>
#include <QSet>
#include <QSplitter>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cstdlib>
#include <future>
#include <map>

namespace {

// Dynamic property holding the enabled state asked for through SetItemEnabled. It is kept apart
// from QAction::isEnabled because ItemEnabled also requires a bound handler. Every action built
// from the table starts with it set to true.
const char* const kRequested = "pivoraRequestedEnabled";
// Window title given to every toolbar, shown while it floats; eventFilter handles the double click
// that docks it again.
const QString kFloatingCaption = QStringLiteral("Double click to return");
// Registry key read by linkSetting for the web and mail addresses that can be overridden.
const QString kLinksKey = QStringLiteral("Software\\Pivora\\Links");

// The files of the theme's folders of each size, listed once for all the items.
struct IconContext {
    QString folder;
    // File names only, not paths, so shellIcon tests membership with a bare name and joins folder
    // and name itself.
    QSet<QString> files;
};
using IconFolders = std::map<QString, std::vector<IconContext>>;

// Maps each size folder name to its context subfolders. A size folder that does not exist gives an
// empty entry list and so an empty vector, in which shellIcon simply finds nothing.
IconFolders listIconFolders()
{
    static const QString root = QStringLiteral("/usr/share/icons/Adwaita");
    IconFolders listed;
    for (const QString& size : {QStringLiteral("16x16"), QStringLiteral("24x24")}) {
        const QDir dir(root + '/' + size);
        // operator[] creates the size's entry even when it has no contexts, so both sizes are
        // always keys of the result.
        std::vector<IconContext>& contexts = listed[size];
        for (const QString& context : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QDir folder(dir.filePath(context));
            // A set of names: their order does not matter, so they are not sorted.
            const QStringList files = folder.entryList(QDir::Files, QDir::Unsorted);
            contexts.push_back({folder.path(), QSet<QString>(files.begin(), files.end())});
        }
    }
    return listed;
}

// Listed on a worker from the program's start on (some thousand files), or here at the first item.
std::shared_future<IconFolders>& iconFolders()
{
    // A function-local static: the first call, from StartIconListing or the first shellIcon,
    // launches the listing on its own thread, and every later call returns the same shared future.
    // get() blocks until the listing is done, then returns the same result each time.
    static std::shared_future<IconFolders> folders = std::async(std::launch::async, listIconFolders).share();
    return folders;
}

// The icon theme's artwork at the two toolbar sizes (Adwaita's symbolic set), with the style's own
// icon where the theme has none.
QIcon shellIcon(const QString& name)
{
    // An empty name gives a null icon rather than the fallback, so items without artwork show no
    // icon.
    if (name.isEmpty())
        return QIcon();
    // Blocks here if the worker has not finished the listing yet.
    const IconFolders& sizes = iconFolders().get();
    QStringList found;
    // Runs once per size, in map order ("16x16" then "24x24"), adding at most one file for each,
    // so found ends up holding zero to two paths.
    for (const auto& [size, contexts] : sizes) {
        // Contexts are tried in listing order and, within each context, the symbolic name before
        // the plain one, so a plain file in an earlier context wins over a symbolic one in a later
        // context. For "edit-copy" the names tried are "edit-copy-symbolic.symbolic.png" and
        // "edit-copy.png".
        const auto match = [&]() -> QString {
            for (const IconContext& context : contexts)
                for (const QString& file : {name + QStringLiteral("-symbolic.symbolic.png"), name + QStringLiteral(".png")})
                    if (context.files.contains(file))
                        return context.folder + '/' + file;
            return {};
        }();
        if (!match.isEmpty())
            found << match;
    }
    // With no file at either size the style's generic file icon is used, so an item still gets an
    // icon when the theme lacks the name.
    if (found.isEmpty())
        return QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    // Read when first drawn: most items' icons sit in menus that are seldom opened.
    return plat::deferredIcon([found] {
        QIcon icon;
        for (const QString& file : found)
            icon.addFile(file);
        return icon;
    });
}

// The control named Name among W and its parents (an editable combo box gives the focus to its
// inner line edit, so the name is looked for up the chain).
bool isWithin(const QWidget* w, const QString& name)
{
    // Walks from w up through every parent to the top window; a null w returns false at once.
    for (; w; w = w->parentWidget())
        if (w->objectName() == name)
            return true;
    return false;
}

// Looks through the top-level windows in QApplication's order and returns the first widget with
// that object name, either the window itself or any of its descendants. Returns null when no
// widget has the name.
QWidget* findWidgetAnywhere(const QString& name)
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == name)
            return top;
        if (QWidget* w = top->findChild<QWidget*>(name))
            return w;
    }
    return nullptr;
}

// The row count of an item view's model. Any other widget, a null pointer, or a view without a
// model gives 0.
int rowsOf(const QWidget* w)
{
    if (const auto* view = qobject_cast<const QAbstractItemView*>(w))
        return view->model() ? view->model()->rowCount() : 0;
    return 0;
}

// Reads one address from the links key. A missing key, a missing or empty value, or a thrown
// exception all give the fallback.
QString linkSetting(const QString& name, const QString& fallback)
{
    try {
        plat::Registry reg;
        if (reg.openKeyReadOnly(kLinksKey))
            if (auto v = reg.stringValue(name); v && !v->isEmpty())
                return *v;
    } catch (const std::exception&) {
    }
    return fallback;
}

// The version notice's picture, read when the notice is first shown (seldom, and never at the
// start's first paint).
class TNoticeImage final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // The pixmap is set only on the first show, because it is no longer null afterwards; later
    // shows reuse it.
    void showEvent(QShowEvent* event) override
    {
        if (pixmap().isNull())
            setPixmap(shellIcon(QStringLiteral("system-software-install")).pixmap(16, 16));
        QLabel::showEvent(event);
    }
};

} // namespace

// The shell is a QObject child of the host's window, so it is destroyed with that window.
TMainShell::TMainShell(IMainShellHost* main)
    : QObject(main->Window())
    , FMain(main)
    , FWindow(main->Window())
{
    setObjectName(QStringLiteral("MainShell"));
    // The order matters. BuildCommands puts each command into a toolbar or menu that it looks up
    // by name, so the containers must exist first. BuildPages needs FDisplayArea, which
    // BuildContainers creates.
    BuildContainers();
    BuildCommands();
    BuildPages();
    BindOwnHandlers();

    // Every action starts with a requested state of true, but most have no handler yet. This loop
    // therefore greys out all commands except this file's own, the labels and the menu actions,
    // until SetHandler binds them.
    for (auto& [name, a] : FActions)
        ApplyEnabled(a);
    // Starts both toolbars at 16-pixel icons, with captions under the icons on the main toolbar.
    UseLargeIcons(false);
    ShowToolbarCaptions();

    // Called for every focus change in the application. ActiveControlChanged ignores a null now,
    // which means focus left the application.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        try {
            ActiveControlChanged(now);
        } catch (...) {
            // A failing enable check must not end the focus change.
        }
    });
    // index is the newly current tab; pcMainChange reads that page's object name.
    connect(FPages, &QTabWidget::currentChanged, this, [this](int index) {
        plat::guarded([&] { pcMainChange(index); });
    });
    // Polls once a second rather than on real idle. ApplicationEvents1Idle does nothing without a
    // ThumbCacheSize hook.
    FIdle = new QTimer(this);
    FIdle->setInterval(1000);
    connect(FIdle, &QTimer::timeout, this, &TMainShell::ApplicationEvents1Idle);
    FIdle->start();
    // Watches the window for its first show, which is when the start-up tips are offered.
    FWindow->installEventFilter(this);
    // The keys and the wheel step only through the pages that are shown.
    FPages->installEventFilter(this);
    // The tab bar is a separate widget with its own key and wheel events, so it gets the filter
    // too; StepShownPage is told which of the two sent the event.
    FPages->tabBar()->installEventFilter(this);
}

TMainShell::~TMainShell() = default;

// Builds the menu bar's corner notice, the Display page's own QMainWindow, and every toolbar,
// popup and menu in the ShellContainers table, registering each in its name map.
void TMainShell::BuildContainers()
{
    QMenuBar* bar = FWindow->menuBar();
    bar->setObjectName(QStringLiteral("MenuBar"));

    // The version notice at the menu bar's right end (shown by the update check).
    auto* corner = new QWidget(bar);
    auto* cl = new QHBoxLayout(corner);
    cl->setContentsMargins(0, 0, 4, 0);
    auto* image = new TNoticeImage(corner);
    image->setObjectName(QStringLiteral("ImageVersion"));
    image->setFixedSize(16, 16);
    image->hide();
    auto* link = new QLabel(QStringLiteral(" Version: 2.x Available"), corner);
    link->setObjectName(QStringLiteral("lblLatestVersion"));
    link->setStyleSheet(QStringLiteral("color: blue; font-weight: bold;"));
    link->setCursor(Qt::PointingHandCursor);
    link->hide();
    cl->addWidget(image);
    cl->addWidget(link);
    bar->setCornerWidget(corner, Qt::TopRightCorner);
    // Registered in FControls under their object names, which is how SetItemVisible and
    // SetItemCaption reach the two notice widgets.
    FControls[image->objectName()] = image;
    FControls[link->objectName()] = link;

    // The Display page is a window of its own, so the zoom and scale toolbars dock above and below
    // the viewer and float from there.
    FDisplayArea = new QMainWindow(nullptr, Qt::Widget);
    FDisplayArea->setObjectName(QStringLiteral("DisplayArea"));

    // Table order counts: a Menu row whose parent is another menu or a toolbar finds that parent
    // only if the parent's row came earlier.
    for (const TShellContainer& c : ShellContainers()) {
        switch (c.kind) {
        case TShellContainer::Kind::Toolbar: {
            auto* tb = new QToolBar(c.caption, FWindow);
            tb->setObjectName(c.name);
            // Every toolbar floats under the same title; the event filter installed just below
            // catches the double click that docks it again.
            tb->setWindowTitle(kFloatingCaption);
            tb->setFloatable(true);
            tb->setMovable(true);
            tb->installEventFilter(this);
            FToolbars[c.name] = tb;
            if (c.name == QLatin1String("tbarZoom")) {
                FDisplayArea->addToolBar(Qt::TopToolBarArea, tb);       // TopDock
            } else if (c.name == QLatin1String("tbarScale")) {
                FDisplayArea->addToolBar(Qt::BottomToolBarArea, tb);    // TBDock1
            } else {
                // TBDockMain: the main toolbar on its own row, the favourites and address boxes below.
                if (c.name == QLatin1String("tbarFavorites"))
                    FWindow->addToolBarBreak(Qt::TopToolBarArea);
                FWindow->addToolBar(Qt::TopToolBarArea, tb);
            }
            // pivoraHome holds the Qt::ToolBarArea that eventFilter docks the toolbar back to. It
            // starts as the top area, or the bottom area for tbarScale, and is updated whenever
            // the toolbar is docked.
            tb->setProperty("pivoraHome", int(Qt::TopToolBarArea));
            if (c.name == QLatin1String("tbarScale"))
                tb->setProperty("pivoraHome", int(Qt::BottomToolBarArea));
            // Where a toolbar was docked last is where a double click returns it.
            connect(tb, &QToolBar::topLevelChanged, this, [this, tb](bool floating) {
                // Only on docking: while the toolbar floats, the last docked area is kept, so a
                // later double click returns it there.
                if (!floating) {
                    // The owner is whichever QMainWindow holds the toolbar, either the main window
                    // or the Display page's area.
                    QMainWindow* owner = qobject_cast<QMainWindow*>(tb->parentWidget());
                    if (owner)
                        tb->setProperty("pivoraHome", int(owner->toolBarArea(tb)));
                }
            });
            break;
        }
        case TShellContainer::Kind::Popup: {
            // Popups are parented to the window but attached to nothing; they are only registered
            // by name.
            auto* m = new QMenu(FWindow);
            m->setObjectName(c.name);
            FMenus[c.name] = m;
            break;
        }
        case TShellContainer::Kind::Menu: {
            QWidget* parentWidget = FWindow;
            auto* m = new QMenu(c.caption, parentWidget);
            m->setObjectName(c.name);
            m->setToolTipsVisible(true);
            FMenus[c.name] = m;
            // A menu's parent is resolved in order: the menu bar, then a toolbar, then another
            // menu. A parent name that matches none of these leaves the menu unattached but still
            // registered.
            if (c.parent == QLatin1String("MenuBar")) {
                bar->addMenu(m);
            } else if (QToolBar* tb = Toolbar(c.parent)) {
                // A toolbar item that drops a menu (the News item).
                QAction* a = m->menuAction();
                a->setObjectName(c.name);
                a->setIcon(shellIcon(c.icon));
                a->setToolTip(c.hint);
                // pivoraLabel makes ItemEnabled treat this item as bound even though no handler is
                // set for it.
                a->setProperty("pivoraLabel", true);
                tb->addAction(a);
                // InstantPopup opens the menu on a plain click of the toolbar button.
                if (auto* button = qobject_cast<QToolButton*>(tb->widgetForAction(a)))
                    button->setPopupMode(QToolButton::InstantPopup);
            } else if (QMenu* parent = Menu(c.parent)) {
                parent->addMenu(m);
            }
            break;
        }
        }
    }
}

// Creates one QAction per ShellCommands row, or a widget through BuildControl for rows flagged
// Widget, and wires each action's trigger to the handler map.
void TMainShell::BuildCommands()
{
    for (const TShellCommand& c : ShellCommands()) {
        if (c.flags & TShellCommand::Widget) {
            // Widget rows create no entry in FActions; they are reached through FControls.
            BuildControl(c);
            continue;
        }
        auto* a = new QAction(c.caption, FWindow);
        a->setObjectName(c.name);
        // The icon text follows the caption, so toolbar captions match the menu text.
        a->setIconText(c.caption);
        if (!c.shortcut.isEmpty())
            a->setShortcut(QKeySequence(c.shortcut, QKeySequence::PortableText));
        if (!c.hint.isEmpty())
            a->setToolTip(c.hint);
        if (!c.icon.isEmpty())
            a->setIcon(shellIcon(c.icon));
        a->setCheckable(c.flags & TShellCommand::Checkable);
        // Qt ignores setChecked on an action that is not checkable, so the Checked flag matters
        // only together with Checkable.
        a->setChecked(c.flags & TShellCommand::Checked);
        a->setVisible(!(c.flags & TShellCommand::Hidden));
        // Starts with a requested state of enabled; ApplyEnabled decides later whether the action
        // is really enabled.
        a->setProperty(kRequested, true);
        a->setProperty("pivoraLabel", bool(c.flags & TShellCommand::Label));
        if (!c.group.isEmpty()) {
            // A reference into FGroups, so a group created here is found again by later rows with
            // the same group name.
            QActionGroup*& g = FGroups[c.group];
            if (!g) {
                g = new QActionGroup(this);
                g->setObjectName(c.group);
                // Icon size and style may be clicked off (no item checked); the others are one of n.
                const bool optional = c.group == QLatin1String("IconSize") || c.group == QLatin1String("Theme");
                g->setExclusionPolicy(optional ? QActionGroup::ExclusionPolicy::ExclusiveOptional
                                               : QActionGroup::ExclusionPolicy::Exclusive);
            }
            g->addAction(a);
        }
        FActions[c.name] = a;
        // The place name is looked up as a toolbar first, then as a menu. A place that is neither
        // leaves the action unplaced but still registered by name.
        if (QToolBar* tb = Toolbar(c.place)) {
            if (c.flags & TShellCommand::SeparatorBefore)
                tb->addSeparator();
            tb->addAction(a);
        } else if (QMenu* m = Menu(c.place)) {
            if (c.flags & TShellCommand::SeparatorBefore)
                m->addSeparator();
            m->addAction(a);
        }
        // The handler is looked up when the action is triggered, not when it is wired, so handlers
        // set later with SetHandler take effect. A name with no handler, or with an empty one,
        // does nothing.
        connect(a, &QAction::triggered, this, [this, name = c.name] {
            auto it = FHandlers.find(name);
            if (it != FHandlers.end() && it->second)
                plat::guarded(it->second);
        });
        // A hidden action takes no keys: an item kept for its shortcut gets the key on the window.
        if ((c.flags & TShellCommand::Hidden) && !c.shortcut.isEmpty()) {
            // The shortcut's handler checks ItemEnabled itself, because a QShortcut knows nothing
            // of the hidden action's enabled state.
            auto* key = new QShortcut(QKeySequence(c.shortcut, QKeySequence::PortableText), FWindow);
            key->setObjectName(c.name + QStringLiteral("Key"));
            connect(key, &QShortcut::activated, this, [this, name = c.name] {
                auto it = FHandlers.find(name);
                if (ItemEnabled(name) && it != FHandlers.end() && it->second)
                    plat::guarded(it->second);
            });
        }
    }
    // Items that drop a menu from a toolbar come after the items before them in the table.
    if (QToolBar* tb = Toolbar(QStringLiteral("tbarMain")))
        if (QAction* news = Menu(QStringLiteral("TBSubmenuItem15"))->menuAction(); news && FActions.count("btnEmail")) {
            tb->removeAction(news);
            tb->insertAction(FActions["btnEmail"], news);
            if (auto* button = qobject_cast<QToolButton*>(tb->widgetForAction(news)))
                button->setPopupMode(QToolButton::InstantPopup);
        }
}

// Creates the toolbar widget for one Widget row: a scroll-bar gauge, the editable scale box, the
// filter box, the cobFavorites or ExplorerCombo box, or a plain label for any other name. Each
// widget is added to the row's toolbar and registered in FControls by name.
void TMainShell::BuildControl(const TShellCommand& c)
{
    {
        QToolBar* tb = Toolbar(c.place);
        QWidget* w = nullptr;
        if (c.name == QLatin1String("Zoombar") || c.name == QLatin1String("RotateBar")) {
            // The gauges: a scroll bar's arrows step by one, a click beside the thumb by the large step.
            auto* s = new QScrollBar(Qt::Horizontal, tb);
            s->setFixedWidth(110);
            if (c.name == QLatin1String("RotateBar")) {
                // A full turn either way. The page step stays at Qt's default here, unlike the
                // zoom gauge's 20.
                s->setRange(-360, 360);   // degrees
                s->setToolTip(QStringLiteral("Rotate Image"));
            } else {
                s->setRange(-200, 200);
                s->setPageStep(20);
                s->setToolTip(QStringLiteral("Zoom Image"));
            }
            s->setValue(0);
            w = s;
        } else if (c.name == QLatin1String("ScaleCombo")) {
            auto* cb = new QComboBox(tb);
            cb->setEditable(true);
            // Eleven entries. Index 10 is "Best fit in window", which EnableImageCommands selects
            // when the view scales to the window.
            cb->addItems({"    25%", "    50%", "    75%", "  100%", "  200%", "  300%", "  400%", "  800%",
                          "1600%", "2000%", "Best fit in window"});
            cb->setMaxVisibleItems(9);
            // After addItems the current index is on the first entry, and this only replaces the
            // shown text. The box therefore shows "100%" while no list entry is that exact text,
            // since the list entries carry leading spaces.
            cb->setEditText(QStringLiteral("100%"));
            cb->setMinimumContentsLength(16);
            // A text pasted into the box is taken as it stands: no new items, no completion to one.
            cb->setInsertPolicy(QComboBox::NoInsert);
            cb->setCompleter(nullptr);
            w = cb;
        } else if (c.name == QLatin1String("cbFilter")) {
            auto* cb = new QComboBox(tb);
            cb->addItems({"Linear", "Nearest", "Spline", "Lanczos", "Mitchell"});
            cb->setMinimumContentsLength(12);
            w = cb;
        } else if (c.name == QLatin1String("cobFavorites") || c.name == QLatin1String("ExplorerCombo")) {
            auto* cb = new QComboBox(tb);
            cb->setEditable(true);
            // ExplorerCombo asks for 40 characters, cobFavorites for 28.
            cb->setMinimumContentsLength(c.name == QLatin1String("ExplorerCombo") ? 40 : 28);
            cb->setInsertPolicy(QComboBox::NoInsert);
            w = cb;
        } else {
            w = new QLabel(c.caption, tb);
        }
        w->setObjectName(c.name);
        // tb must not be null, so a Widget row must name a toolbar as its place.
        if (c.flags & TShellCommand::SeparatorBefore)
            tb->addSeparator();
        // addWidget returns the action that holds the widget. It is named with an "Item" suffix,
        // and ReplaceControl finds it again through the widget.
        QAction* holder = tb->addWidget(w);
        holder->setObjectName(c.name + QStringLiteral("Item"));
        FControls[c.name] = w;
    }
}

// Lays out the window's centre as a splitter, with the hidden folder panel on the left and the tab
// pages on the right. The pages sit inside a QMainWindow whose dock areas take the thumbnail bar.
// Then one page is made per ShellPages row.
void TMainShell::BuildPages()
{
    FSplitter = new QSplitter(Qt::Horizontal, FWindow);
    FSplitter->setObjectName(QStringLiteral("splMain"));
    FFolderPanel = new QWidget(FSplitter);
    FFolderPanel->setObjectName(QStringLiteral("pnlFolders"));
    auto* fl = new QVBoxLayout(FFolderPanel);
    fl->setContentsMargins(0, 0, 0, 0);
    FFolderPanel->hide();   // until the folder browser puts its pane here

    // The display area: the page control, with the docks of the thumbnail bar at its four edges (so
    // the bar never reaches under the folder pane).
    FThumbDocks = new QMainWindow(nullptr, Qt::Widget);
    FThumbDocks->setObjectName(QStringLiteral("pnlThumbDocks"));
    // Replaces Qt's default dock options with animation alone, so tabbed docking of the thumbnail
    // bar is off.
    FThumbDocks->setDockOptions(QMainWindow::AnimatedDocks);
    FPages = new QTabWidget(FThumbDocks);
    FPages->setObjectName(QStringLiteral("pcMain"));
    FThumbDocks->setCentralWidget(FPages);
    FSplitter->addWidget(FFolderPanel);
    FSplitter->addWidget(FThumbDocks);
    // The pages take all extra width when the window grows, and the folder panel keeps its size.
    FSplitter->setStretchFactor(1, 1);
    FWindow->setCentralWidget(FSplitter);

    for (const TShellPage& p : ShellPages()) {
        QWidget* page = nullptr;
        // The Display page is the QMainWindow built in BuildContainers, with the viewer panel as
        // its central widget between the zoom and scale toolbars.
        if (p.name == QLatin1String("tabDisplay")) {
            page = FDisplayArea;
            FViewerPanel = new QWidget(FDisplayArea);
            FViewerPanel->setObjectName(QStringLiteral("pnlViewer"));
            auto* vl = new QVBoxLayout(FViewerPanel);
            vl->setContentsMargins(0, 0, 0, 0);
            // Filled with the palette's Dark role until a viewer is placed in it.
            FViewerPanel->setAutoFillBackground(true);
            FViewerPanel->setBackgroundRole(QPalette::Dark);
            FDisplayArea->setCentralWidget(FViewerPanel);
        } else {
            page = new QWidget;
            auto* l = new QVBoxLayout(page);
            l->setContentsMargins(0, 0, 0, 0);
            l->setSpacing(0);
            // Three pages get a TGradientDock at the top, which Dock() later finds by name; the
            // other pages have none.
            QString dock;
            if (p.name == QLatin1String("tabScreenCapture"))
                dock = QStringLiteral("TBDock3");
            else if (p.name == QLatin1String("tabNewsDownload"))
                dock = QStringLiteral("DockBinDownload");
            else if (p.name == QLatin1String("tabNewsUpload"))
                dock = QStringLiteral("TBDock5");
            if (!dock.isEmpty()) {
                auto* d = new TGradientDock(page);
                d->setObjectName(dock);
                d->setMinimumHeight(30);
                l->addWidget(d);
            }
            QWidget* body = nullptr;
            // The download page's body is a group box; pcMainChange appends the news server's text
            // to its title.
            if (p.name == QLatin1String("tabNewsDownload")) {
                auto* box = new QGroupBox(QStringLiteral(" Download Status: "), page);
                box->setObjectName(QStringLiteral("GroupBox1"));
                new QVBoxLayout(box);
                body = box;
            } else {
                body = new QWidget(page);
                new QVBoxLayout(body);
            }
            body->layout()->setContentsMargins(0, 0, 0, 0);
            // The marker that PageBody looks for among the page's direct children; the gradient
            // dock does not carry it.
            body->setProperty("pivoraPageBody", true);
            l->addWidget(body, 1);
        }
        page->setObjectName(p.name);
        // Tabs are added in table order, so a page's index is its position in ShellPages.
        const int index = FPages->addTab(page, p.caption);
        // The other pages appear when their feature is used.
        FPages->setTabVisible(index, p.name == QLatin1String("tabDisplay"));
    }
}

// Binds the handlers this file provides itself. SetHandler also re-applies each item's enabled
// state.
void TMainShell::BindOwnHandlers()
{
    SetHandler(QStringLiteral("mnuExit"), [this] { FWindow->close(); });
    SetHandler(QStringLiteral("mnuTBMain"), [this] { ToggleToolbar(QStringLiteral("mnuTBMain"), QStringLiteral("tbarMain")); });
    SetHandler(QStringLiteral("mnuTBZoom"), [this] { ToggleToolbar(QStringLiteral("mnuTBZoom"), QStringLiteral("tbarZoom")); });
    SetHandler(QStringLiteral("mnuTBScale"), [this] { ToggleToolbar(QStringLiteral("mnuTBScale"), QStringLiteral("tbarScale")); });
    SetHandler(QStringLiteral("mnuTBFavorites"), [this] { ToggleToolbar(QStringLiteral("mnuTBFavorites"), QStringLiteral("tbarFavorites")); });
    SetHandler(QStringLiteral("mnuLargeIcons"), [this] { IconSizeClicked(true); });
    SetHandler(QStringLiteral("mnuSmallIcons"), [this] { IconSizeClicked(false); });
    // Runs after Qt has flipped the check mark, so the new state decides whether captions are
    // shown or hidden.
    SetHandler(QStringLiteral("mnuShowCaptions"), [this] {
        if (ItemChecked(QStringLiteral("mnuShowCaptions")))
            ShowToolbarCaptions();
        else
            HideToolbarCaptions();
        Save();
    });
    SetHandler(QStringLiteral("mnuWinXP"), [this] { ThemeClicked(QStringLiteral("mnuWinXP")); });
    SetHandler(QStringLiteral("mnuOfficeXP"), [this] { ThemeClicked(QStringLiteral("mnuOfficeXP")); });
    SetHandler(QStringLiteral("TBItem1"), [this] { ShowHelpContents(); });
    SetHandler(QStringLiteral("TBItem17"), [this] { ShowHelpContents(); });
    SetHandler(QStringLiteral("TBItem64"), [this] { ShowTips(); });
    // The address is read through linkSetting on each click, so a changed registry value is used
    // the next time.
    SetHandler(QStringLiteral("TBItem5"), [this] { OpenAddress(HomePageAddress()); });
    SetHandler(QStringLiteral("SubmitReport1"), [this] { OpenAddress(BugReportAddress()); });
}

// Looks in the named actions first. A name registered only as a menu gives that menu's action, and
// an unknown name gives null, which the item setters below check for.
QAction* TMainShell::Action(const QString& name) const
{
    auto it = FActions.find(name);
    if (it != FActions.end())
        return it->second;
    // Toolbar items that drop a menu are the menu's own action.
    auto m = FMenus.find(name);
    return m != FMenus.end() ? m->second->menuAction() : nullptr;
}

QMenu* TMainShell::Menu(const QString& name) const
{
    auto it = FMenus.find(name);
    return it == FMenus.end() ? nullptr : it->second;
}

QToolBar* TMainShell::Toolbar(const QString& name) const
{
    auto it = FToolbars.find(name);
    return it == FToolbars.end() ? nullptr : it->second;
}

QWidget* TMainShell::Control(const QString& name) const
{
    auto it = FControls.find(name);
    return it == FControls.end() ? nullptr : it->second;
}

QMenuBar* TMainShell::MenuBar() const
{
    return FWindow->menuBar();
}

// Checks every tab by the page's object name, hidden tabs included.
QWidget* TMainShell::Page(const QString& name) const
{
    for (int i = 0; i < FPages->count(); ++i)
        if (FPages->widget(i)->objectName() == name)
            return FPages->widget(i);
    return nullptr;
}

// tabDisplay's body is the viewer panel. Other pages' bodies are the direct child that BuildPages
// marked with pivoraPageBody. An unknown page gives null.
QWidget* TMainShell::PageBody(const QString& name) const
{
    if (name == QLatin1String("tabDisplay"))
        return FViewerPanel;
    QWidget* page = Page(name);
    if (!page)
        return nullptr;
    for (QWidget* w : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w->property("pivoraPageBody").toBool())
            return w;
    return nullptr;
}

// Searches all of FPages' descendants, so it finds docks on hidden pages too; returns null when no
// dock has the name.
TGradientDock* TMainShell::Dock(const QString& name) const
{
    return FPages->findChild<TGradientDock*>(name);
}

// Adds the viewer to the panel's vertical layout; a second call would stack another widget below
// the first.
void TMainShell::SetViewer(QWidget* viewer)
{
    FViewerPanel->layout()->addWidget(viewer);
}

// Adding the pane also shows the panel, which BuildPages kept hidden.
void TMainShell::SetFolderPane(QWidget* pane)
{
    FFolderPanel->layout()->addWidget(pane);
    FFolderPanel->show();
}

void TMainShell::ShowFolderPane(bool Shown)
{
    // Closed, the pane leaves no column (its splitter handle goes with it).
    FFolderPanel->setVisible(Shown);
    if (!Shown)
        return;
    // Room for the usual folder names when it opens narrow.
    QList<int> sizes = FSplitter->sizes();
    const int wanted = 260;
    // Applies only with two panes, a folder pane under the wanted width, and a total over twice
    // that width. With sizes 100 and 900 the folder pane gets 260 and the pages get 740; with a
    // total of 500 nothing changes.
    if (sizes.size() == 2 && sizes[0] < wanted && sizes[0] + sizes[1] > 2 * wanted) {
        sizes[1] -= wanted - sizes[0];
        sizes[0] = wanted;
        FSplitter->setSizes(sizes);
    }
}

// Puts Control into the toolbar where the named control sits, at the same position and under the
// same names, and makes it the control that FControls returns. Nothing happens when the name is
// unknown, when the control is not directly in a toolbar, or when Control is null.
void TMainShell::ReplaceControl(const QString& name, QWidget* Control)
{
    QWidget* own = this->Control(name);
    QToolBar* tb = own ? qobject_cast<QToolBar*>(own->parentWidget()) : nullptr;
    if (!tb || !Control)
        return;
    QAction* holder = nullptr;
    for (QAction* a : tb->actions())
        if (tb->widgetForAction(a) == own)
            holder = a;
    if (!holder)
        return;
    auto* ownBox = qobject_cast<QComboBox*>(own);
    // A replacing combo box keeps the width that the built box asked for.
    if (auto* box = qobject_cast<QComboBox*>(Control); box && ownBox)
        box->setMinimumContentsLength(ownBox->minimumContentsLength());
    Control->setObjectName(name);
    QAction* placed = tb->insertWidget(holder, Control);
    placed->setObjectName(holder->objectName());
    tb->removeAction(holder);
    delete holder;   // a widget action: its stand-in goes with it
    // From here on, SetItemEnabled, SetItemVisible and ItemVisible act on the new control for this
    // name.
    FControls[name] = Control;
    Control->show();
}

// Replaces any earlier handler for the item. Binding an empty function makes the action count as
// unbound, so it greys out.
void TMainShell::SetHandler(const QString& item, std::function<void()> handler)
{
    FHandlers[item] = std::move(handler);
    if (QAction* a = Action(item))
        ApplyEnabled(a);
}

bool TMainShell::HasHandler(const QString& item) const
{
    auto it = FHandlers.find(item);
    return it != FHandlers.end() && it->second;
}

// ItemEnabled's answer becomes the action's real enabled state. This is called whenever the
// requested state or the handler changes.
void TMainShell::ApplyEnabled(QAction* a)
{
    a->setEnabled(ItemEnabled(a->objectName()));
}

// Both the menu item and the toolbar button end with btnSearch's check mark flipped once from its
// state before the command. A click on the unchecked button checks it, the handler unchecks it,
// and run checks it again; from the menu, run alone checks it.
void TMainShell::SetSearchWindow(std::function<void()> showModal)
{
    auto run = [this, showModal] {
        // The search window clears the check mark again when it closes.
        QAction* search = Action(QStringLiteral("btnSearch"));
        search->setChecked(!search->isChecked());
        showModal();
    };
    SetHandler(QStringLiteral("mnuFindFiles"), run);
    // The toolbar item is checkable: Qt has already inverted it once, so invert it back first.
    SetHandler(QStringLiteral("btnSearch"), [this, run] {
        QAction* search = Action(QStringLiteral("btnSearch"));
        search->setChecked(!search->isChecked());
        run();
    });
}

// With nothing selected (a count of zero or less) only a message is shown and the dialog is not
// opened; otherwise the dialog gets the count.
void TMainShell::SetBatchConvert(std::function<int()> selectedCount, std::function<void(int)> showModal)
{
    SetHandler(QStringLiteral("mnuConvertMany"), [selectedCount, showModal] {
        const int n = selectedCount();
        if (n <= 0) {
            plat::showMessage(QStringLiteral("You must first select one or more files"));
            return;
        }
        showModal(n);
    });
}

// Both web-grabber items show the same information box and then call show.
void TMainShell::SetWebGrabber(std::function<void()> show)
{
    auto run = [show] {
        plat::messageDlg(QStringLiteral("In order to download images from a web site you\nmust be using Netscape or "
                                        "Internet Explorer.\n\nClick on an open browser window and go to a web page "
                                        "you\nfrom which to wish to download graphics. Then press\nthe \"Save "
                                        "Images\" button."),
                         plat::DialogType::Information, plat::mbOK);
        show();
    };
    SetHandler(QStringLiteral("TBItem11"), run);
    SetHandler(QStringLiteral("TBItem6"), run);
}

// Each item opens the options dialog at the named page; three of the items pass an empty page
// name.
void TMainShell::SetOptionsDialog(std::function<void(const QString&)> showModal)
{
    const std::pair<const char*, const char*> pages[] = {
        {"TBItem57", "tabAssociations"}, {"mnuBrowserOpt", "tabfile"}, {"mnuEmailopt", "tabEmail"},
        {"mnuImagesOpt", "tabImage"}, {"TBItem54", "tabNews"}, {"TBItem56", "tabThumbs"},
        {"TBItem55", "tabZip"}, {"mnuWeb", "tabWeb"}, {"mnuOptions", ""}, {"TBItem4", ""}, {"popOptions", ""},
    };
    for (const auto& [item, page] : pages)
        SetHandler(QString::fromLatin1(item), [showModal, p = QString::fromLatin1(page)] { showModal(p); });
}

// Returns false for unknown names as well as for unchecked items.
bool TMainShell::ItemChecked(const QString& item) const
{
    const QAction* a = Action(item);
    return a && a->isChecked();
}

void TMainShell::SetItemChecked(const QString& item, bool checked)
{
    // The state is set only when it differs from the current one.
    if (QAction* a = Action(item); a && a->isChecked() != checked)
        a->setChecked(checked);
}

// For actions, the value is stored as the requested state and combined with the handler check.
// Controls are enabled or disabled directly, and unknown names are ignored.
void TMainShell::SetItemEnabled(const QString& item, bool enabled)
{
    if (QAction* a = Action(item)) {
        a->setProperty(kRequested, enabled);
        ApplyEnabled(a);
    } else if (QWidget* w = Control(item)) {
        w->setEnabled(enabled);
    }
}

// An action is enabled only when its requested state is true or unset and it has a handler, the
// pivoraLabel flag or a menu, so an action requested as enabled but without a handler is still
// reported disabled. Controls report their own state, and unknown names report false.
bool TMainShell::ItemEnabled(const QString& item) const
{
    if (const QAction* a = Action(item)) {
        const QVariant requested = a->property(kRequested);
        const bool bound = HasHandler(item) || a->property("pivoraLabel").toBool() || a->menu();
        return (!requested.isValid() || requested.toBool()) && bound;
    }
    const QWidget* w = Control(item);
    return w && w->isEnabled();
}

// Uses isHidden, not isVisible, for toolbars and controls, so it reports what was asked for even
// while the window or page is off screen.
bool TMainShell::ItemVisible(const QString& item) const
{
    if (const QAction* a = Action(item))
        return a->isVisible();
    if (const QToolBar* t = Toolbar(item))
        return !t->isHidden();
    const QWidget* w = Control(item);
    return w && !w->isHidden();
}

// Unknown names and toolbar names are ignored here; toolbars go through SetToolbarVisible.
void TMainShell::SetItemVisible(const QString& item, bool visible)
{
    if (QAction* a = Action(item)) {
        if (a->isVisible() != visible)
            a->setVisible(visible);
    } else if (QWidget* w = Control(item)) {
        w->setVisible(visible);
    }
}

// Actions get both their text and their icon text. For a name that is a label control, the label's
// text is set instead.
void TMainShell::SetItemCaption(const QString& item, const QString& caption)
{
    if (QAction* a = Action(item); a && a->text() != caption) {
        a->setText(caption);
        a->setIconText(caption);
    } else if (auto* l = qobject_cast<QLabel*>(Control(item))) {
        l->setText(caption);
    }
}

void TMainShell::SetItemHint(const QString& item, const QString& hint)
{
    if (QAction* a = Action(item); a && a->toolTip() != hint)
        a->setToolTip(hint);
}

// Acts on the replacement toolbar when one is registered. isHidden() equal to visible means the
// current state differs from the one asked for.
void TMainShell::SetToolbarVisible(const QString& toolbar, bool visible)
{
    if (QToolBar* t = ShownToolbar(toolbar); t && t->isHidden() == visible)
        t->setVisible(visible);
}

// The built toolbar is hidden and the given bar takes its place in ShownToolbar, so the toggle
// items and SetToolbarVisible act on Bar from then on. Bar itself is neither shown nor placed
// here.
void TMainShell::ReplaceToolbar(const QString& name, QToolBar* Bar)
{
    if (QToolBar* own = Toolbar(name))
        own->hide();
    FReplacedToolbars[name] = Bar;
}

QToolBar* TMainShell::ShownToolbar(const QString& name) const
{
    const auto it = FReplacedToolbars.find(name);
    return it != FReplacedToolbars.end() ? it->second : Toolbar(name);
}

// Enables or disables the image commands and gauges as one set. When the view scales to the
// window, the zoom items stay disabled whatever Enable is, and the scale box is set to its
// best-fit entry at index 10.
void TMainShell::EnableImageCommands(bool Enable)
{
    static const char* const items[] = {
        "mnuSave", "mnuSaveAs", "mnuPrint", "mnuPrintPreview", "mnuPrintSetup", "mnuEditImage", "mnuSendEmail",
        "mnuDelete", "mnuRename", "mnuSelectAll", "mnuDeSelectAll", "mnuStartSlideShow", "mnuZoomIn", "mnuZoomOut",
        "mnuRotateLeft", "mnuRotateRight", "mnuImageColors", "mnuImageEffects", "mnuImageFormat", "mnuConvertMany",
        "mnuPlayAllMedia", "btnPrint", "btnEdit", "btnSave", "btnEmail", "btnPlayAllmedia", "tbtnSlideshow",
        "btnDelete", "btnRename", "btnZoomOut", "btnZoomIn", "btnRotateLeft", "btnRotateRight", "btnLinear",
        "btnReload", "btnMagnifier", "btnScale2",
    };
    for (const char* item : items)
        SetItemEnabled(QString::fromLatin1(item), Enable);
    for (const char* control : {"ScaleCombo", "Zoombar", "RotateBar", "cbFilter"})
        SetItemEnabled(QString::fromLatin1(control), Enable);

    // The hook's answer is used when the hook is set; without it the stored option decides.
    const bool scaleToWindow = Hooks.ScaleToWindow ? Hooks.ScaleToWindow() : PivoraOptions.Scale;
    if (scaleToWindow) {
        for (const char* item : {"Zoombar", "btnZoomOut", "btnZoomIn", "mnuZoomIn", "mnuZoomOut"})
            SetItemEnabled(QString::fromLatin1(item), false);
        if (auto* scale = qobject_cast<QComboBox*>(Control(QStringLiteral("ScaleCombo"))))
            scale->setCurrentIndex(10);
    }
}

// Expects a toolbar named tbarMain to exist.
void TMainShell::ShowToolbarCaptions()
{
    Toolbar(QStringLiteral("tbarMain"))->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
}

void TMainShell::HideToolbarCaptions()
{
    Toolbar(QStringLiteral("tbarMain"))->setToolButtonStyle(Qt::ToolButtonIconOnly);
}

// Only records the theme name and notifies the ThemeChanged hook.
void TMainShell::ApplyWindowsXPTheme()
{
    FTheme = QStringLiteral("NewDefaultTheme");
    if (Hooks.ThemeChanged)
        Hooks.ThemeChanged();
}

void TMainShell::ApplyOfficeXPTheme()
{
    FTheme = QStringLiteral("NewOfficeXPTheme");
    if (Hooks.ThemeChanged)
        Hooks.ThemeChanged();
}

// Both toolbars take the same size: 24 pixels when large, 16 otherwise.
void TMainShell::UseLargeIcons(bool large)
{
    const QSize size = large ? QSize(24, 24) : QSize(16, 16);   // imgMainTB24 / imgMainTB16
    Toolbar(QStringLiteral("tbarMain"))->setIconSize(size);
    Toolbar(QStringLiteral("tbarZoom"))->setIconSize(size);     // imgZoomTB24 / imgZoomTB16
}

// 16 or 24 after UseLargeIcons, read from the main toolbar.
int TMainShell::IconSize() const
{
    return Toolbar(QStringLiteral("tbarMain"))->iconSize().width();
}

// Each click handler here that changes a setting ends by calling this.
void TMainShell::Save()
{
    FMain->SaveSettingsWhenLoaded();
}

// The item's check state after the click becomes the toolbar's visibility; the toolbar name must
// exist, either as a built toolbar or as a replacement.
void TMainShell::ToggleToolbar(const QString& item, const QString& toolbar)
{
    // The check mark was inverted by the click; the toolbar follows it.
    ShownToolbar(toolbar)->setVisible(ItemChecked(item));
    Save();
}

void TMainShell::IconSizeClicked(bool large)
{
    // The click inverted the item's check mark (and cleared the other one); the icons follow the item
    // clicked, whatever its new state.
    UseLargeIcons(large);
    // Stored as a bool: true for large icons.
    PivoraOptions.IconSize = large;
    Save();
}

void TMainShell::ThemeClicked(const QString& item)
{
    // Clicking the checked style leaves none checked and the theme as it was.
    if (ItemChecked(item)) {
        if (item == QLatin1String("mnuWinXP"))
            ApplyWindowsXPTheme();
        else
            ApplyOfficeXPTheme();
    }
    Save();
}

// Reacts only when focus lands in or under the scale box, TifMView or lvThumbs; other focus
// changes leave the commands as they are.
void TMainShell::ActiveControlChanged(QWidget* now)
{
    if (!now)
        return;
    const bool scale = isWithin(now, QStringLiteral("ScaleCombo"));
    const bool pages = isWithin(now, QStringLiteral("TifMView"));
    const bool thumbs = isWithin(now, QStringLiteral("lvThumbs"));
    if (!scale && !pages && !thumbs)
        return;
    const int nodes = Hooks.ThumbCount ? Hooks.ThumbCount() : 0;
    // With focus in TifMView, the page count decides instead, because the second call overrides
    // the first. For example, thumbnails present but no pages leaves the commands disabled.
    EnableImageCommands(nodes > 0);
    if (pages) {
        // Without the hook, it counts the rows of the TifMView widget if that widget is an item
        // view.
        const int count = Hooks.MultiPageCount ? Hooks.MultiPageCount() : rowsOf(findWidgetAnywhere(QStringLiteral("TifMView")));
        EnableImageCommands(count > 0);
    }
}

// Runs on each tab change. Some pages get focus, visibility or a refresh, and only the Display
// page may pass the focused thumbnail on to be shown.
void TMainShell::pcMainChange(int index)
{
    QWidget* page = FPages->widget(index);
    if (!page)
        return;
    const QString name = page->objectName();
    if (name == QLatin1String("tabOLE")) {
        if (QWidget* ole = findWidgetAnywhere(QStringLiteral("Ole1")))
            ole->setFocus();
    }
    if (name == QLatin1String("tabScreenCapture"))
        EnableImageCommands(false);
    // tabEdit and tabNewsDownload stay visible in the tab bar once they have been current.
    if (name == QLatin1String("tabEdit"))
        FPages->setTabVisible(index, true);
    if (name == QLatin1String("tabNewsDownload")) {
        const auto* server = qobject_cast<QLineEdit*>(findWidgetAnywhere(QStringLiteral("edtNewsServer")));
        if (auto* box = page->findChild<QGroupBox*>(QStringLiteral("GroupBox1")))
            box->setTitle(QStringLiteral(" Download Status: ") + (server ? server->text() : QString()));
        FPages->setTabVisible(index, true);
    }
    if (name == QLatin1String("tabAnimatedInfo") && Hooks.LoadAnimatedInfo)
        Hooks.LoadAnimatedInfo();
    if (name != QLatin1String("tabDisplay"))
        return;

    if (Hooks.ViewerHasPicture && Hooks.ViewerHasPicture())
        EnableImageCommands(true);
    const QString path = Hooks.FocusedThumbPath ? Hooks.FocusedThumbPath() : QString();
    if (path.isEmpty())
        return;
    if (Hooks.FocusedPathChosen)
        Hooks.FocusedPathChosen(path);
    const bool playerVisible = Hooks.MediaPlayerVisible && Hooks.MediaPlayerVisible();
    // The extension is passed with its dot: "x/clip.avi" gives ".avi". When the media player is
    // not visible, a match stops here before RestoreDisplay.
    if (!playerVisible && FMain->IsMediaExtension(QStringLiteral(".") + QFileInfo(path).suffix()))
        return;
    // Paths containing "::" stop here too, after FocusedPathChosen has already been told of them.
    if (path.contains(QStringLiteral("::")))
        return;
    if (Hooks.RestoreDisplay)
        Hooks.RestoreDisplay();
}

// Only touches the shared future so the listing starts on its worker thread. Calling it early lets
// the listing overlap start-up, and repeated calls do nothing more.
void TMainShell::StartIconListing()
{
    iconFolders();
}

// Whole kilobytes by integer division: 2,048,000 bytes gives "2000 Kb", and anything under 1024
// bytes gives "0 Kb".
QString TMainShell::IdleText(qint64 cacheBytes)
{
    return QStringLiteral("Thumbs Cache size: %1 Kb").arg(cacheBytes / 1024);
}

// Once a second, shows the thumbnail cache size in its status panel. When the panel holds some
// other text, it waits kIdleTextWaitMs from when that text first appeared before overwriting it.
void TMainShell::ApplicationEvents1Idle()
{
    if (!Hooks.ThumbCacheSize)
        return;
    // A job's report in the panel ("Posting complete") stays readable: the cache size comes back
    // only once the panel has been left alone for a while.
    if (Hooks.CacheSizePanelText) {
        const QString shown = Hooks.CacheSizePanelText();
        if (shown != FIdleTextShown) {
            // A new foreign text, or the first one since the last write, restarts the wait; the
            // same text seen again keeps the running timer.
            if (shown != FOtherText || !FOtherTextSince.isValid()) {
                FOtherText = shown;
                FOtherTextSince.start();
            }
            if (FOtherTextSince.elapsed() < kIdleTextWaitMs)
                return;
        }
    }
    const QString text = IdleText(Hooks.ThumbCacheSize());
    FIdleTextShown = text;
    // Invalidated so that the next foreign text starts a fresh wait.
    FOtherTextSince.invalidate();
    FMain->SetStatusText(TStatusPanel::CacheSize, text);
}

// The tips dialog is created on first use and kept; later calls show and raise the same dialog.
void TMainShell::ShowTips()
{
    if (!FTips)
        FTips = new TTipsDialog(FWindow);
    FTips->show();
    FTips->raise();
}

// Queues Step and runs the queue at once, unless the start-up tips are pending or a step is
// already running.
void TMainShell::AfterStartTips(std::function<void()> Step)
{
    FAfterTips.push_back(std::move(Step));
    RunStartBoxes();
}

// Only closing the tips offered at start-up releases the queue; closing tips opened from the menu
// does nothing here.
void TMainShell::TipsClosed()
{
    if (!FTipsPending)
        return;
    FTipsPending = false;
    RunStartBoxes();
}

void TMainShell::RunStartBoxes()
{
    // Each waiting box after the one before it has closed, in the order they were asked for; one
    // asked for while another is up waits for it (it would come up over it, from its own loop).
    if (FTipsPending || FStartBoxShowing)
        return;
    // Set before running, so a step that queues another through AfterStartTips returns at once;
    // the while loop then picks up the new step after the current one ends.
    FStartBoxShowing = true;
    while (!FAfterTips.empty()) {
        // The step is moved out and erased before it runs, so it is never run twice.
        const std::function<void()> step = std::move(FAfterTips.front());
        FAfterTips.erase(FAfterTips.begin());
        plat::guarded([&] { step(); });
    }
    FStartBoxShowing = false;
}

// ReadInstallPath's result is used as a prefix with no separator added, so it must end with one.
// When it is empty, the program's own folder plus '/' is used.
QString TMainShell::HelpContentsPath()
{
    QString base = ReadInstallPath();
    if (base.isEmpty())
        base = QCoreApplication::applicationDirPath() + '/';
    return base + QStringLiteral("help/index.html");
}

// Reports two failures separately: no file at the path, and openPath returning anything other than
// kLaunchOk.
void TMainShell::ShowHelpContents()
{
    const QString path = HelpContentsPath();
    if (!QFileInfo(path).isFile()) {
        plat::messageDlg(QStringLiteral("The help file was not found:\n") + path, plat::DialogType::Error,
                         plat::mbOK);
        return;
    }
    // The desktop's browser shows the HTML pages.
    if (plat::openPath(path) != plat::kLaunchOk)
        plat::messageDlg(QStringLiteral("No program is set up to show the help pages:\n") + path,
                         plat::DialogType::Error, plat::mbOK);
}

// Each of these addresses can be overridden by a non-empty registry value of the same name under
// the links key.
QString TMainShell::HomePageAddress()
{
    return linkSetting(QStringLiteral("HomePage"), QStringLiteral("https://pivora.example.org/"));
}

QString TMainShell::UpdateHost()
{
    return linkSetting(QStringLiteral("UpdateHost"), QStringLiteral("pivora.example.org"));
}

QString TMainShell::BugReportAddress()
{
    return linkSetting(QStringLiteral("BugReport"), QStringLiteral("https://pivora.example.org/bugs/"));
}

QString TMainShell::ForumAddress()
{
    return linkSetting(QStringLiteral("Forums"), QStringLiteral("https://pivora.example.org/forums/"));
}

QString TMainShell::NetworkLibraryAddress()
{
    return linkSetting(QStringLiteral("NetworkLibrary"), QStringLiteral("https://www.qt.io/"));
}

QString TMainShell::ContactAddress()
{
    return linkSetting(QStringLiteral("Contact"), QStringLiteral("mail@pivora.example.org"));
}

void TMainShell::OpenAddress(const QString& address)
{
    // Only web and mail addresses: an address from the settings must not open a local program.
    plat::openUrl(address);
}

// Returns the first tab after from, moving by step (+1 or -1), that is both visible and enabled,
// or -1 when there is none before the end. Starting from 2 with step 1 and five tabs, it tries 3
// and then 4.
int TMainShell::ShownPageFrom(int from, int step) const
{
    const int count = FPages->count();
    for (int i = from + step; i >= 0 && i < count; i += step)
        if (FPages->isTabVisible(i) && FPages->isTabEnabled(i))
            return i;
    return -1;
}

// Turns wheel and key events into a page step. It returns true when the event was taken, even when
// no shown page lay in that direction and the current page did not change.
bool TMainShell::StepShownPage(QEvent* event, bool onTabBar)
{
    int step = 0;
    bool ends = false;
    if (event->type() == QEvent::Wheel) {
        if (!onTabBar)
            return false;
        const QPoint delta = static_cast<QWheelEvent*>(event)->angleDelta();
        const int d = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
        // A positive delta (wheel up or left) goes to the previous page, and the larger axis
        // decides: x 120 with y 0 steps back.
        step = d > 0 ? -1 : d < 0 ? 1 : 0;
    } else if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool ctrl = key->modifiers() & Qt::ControlModifier;
        switch (key->key()) {
        case Qt::Key_Left: case Qt::Key_Up: step = onTabBar ? -1 : 0; break;
        case Qt::Key_Right: case Qt::Key_Down: step = onTabBar ? 1 : 0; break;
        // Home and End start from outside the tab range. Starting from -1 and stepping forward
        // finds the first shown page; starting from count and stepping back finds the last.
        case Qt::Key_Home: step = onTabBar ? 1 : 0; ends = true; break;
        case Qt::Key_End: step = onTabBar ? -1 : 0; ends = true; break;
        // Ctrl+Tab and Ctrl+PageDown work on both the pages and the tab bar; the arrows, Home and
        // End work only on the tab bar.
        case Qt::Key_Tab: case Qt::Key_PageDown: step = ctrl ? 1 : 0; break;
        case Qt::Key_Backtab: case Qt::Key_PageUp: step = ctrl ? -1 : 0; break;
        default: break;
        }
    }
    if (step == 0)
        return false;
    const int from = ends ? (step > 0 ? -1 : FPages->count()) : FPages->currentIndex();
    const int to = ShownPageFrom(from, step);
    if (to >= 0)
        FPages->setCurrentIndex(to);
    return true;
}

// Handles page stepping for FPages and its tab bar, the one-time start-up tips on the window, and
// double clicks on floating toolbars; everything else goes to QObject's default.
bool TMainShell::eventFilter(QObject* watched, QEvent* event)
{
    if (FPages && (watched == FPages || watched == FPages->tabBar()) && StepShownPage(event, watched == FPages->tabBar()))
        return true;
    // The tips come up once, when the main window is first shown, unless the user turned them off.
    if (watched == FWindow && event->type() == QEvent::Show && !event->spontaneous() && !FTipsOffered) {
        FTipsOffered = true;
        if (TTipsDialog::ShowOnStartUp()) {
            FTipsPending = true;
            // Deferred by a zero timer so the tips come up after the window's show has finished.
            // FTipsPending already holds back queued start boxes until the tips close.
            QTimer::singleShot(0, this, [this] {
                ShowTips();
                // Connected after ShowTips, so FTips exists by then; UniqueConnection keeps a
                // single connection if one was already made.
                connect(FTips, &QDialog::finished, this, &TMainShell::TipsClosed, Qt::UniqueConnection);
            });
        }
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
        auto* tb = qobject_cast<QToolBar*>(watched);
        if (tb && tb->isFloating()) {
            if (auto* owner = qobject_cast<QMainWindow*>(tb->parentWidget())) {
                // The area recorded in pivoraHome; NoToolBarArea falls back to the top area.
                const auto area = Qt::ToolBarArea(tb->property("pivoraHome").toInt());
                // Re-docks the toolbar in that area of the same main window that owns it.
                owner->addToolBar(area == Qt::NoToolBarArea ? Qt::TopToolBarArea : area, tb);
                tb->show();
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}
