/*
 * Shows the preferences dialog: a tab bar over a stack holding every page, where pages without a
 * help topic are built but get no tab. Controls are reached by object name through Control and the
 * typed getters and setters, which FSettings uses to load, save and show the record.
 * ConnectHandlers first wires each schema control to FSettings.ControlChanged, then adds handlers
 * that push changes to the main window through FMain, or to a DetachedMainSettings the dialog owns
 * when it has no main window. The newest dialog also shows record changes made elsewhere, with
 * signals blocked while FQuiet is set. OK saves only after CheckFolders passes; Cancel and Escape
 * run LoadSettings and close.
 */
#include "core/widgets/Options.h"

#include "core/DetachedMainSettings.h"
#include "core/widgets/FolderBox.h"
#include "core/widgets/NewsAccountsPage.h"
#include "core/PivoraOptions.h"
#include "core/PreferencesSchema.h"
#include "core/widgets/RadioGroup.h"
#include "core/VuxIvGlobals.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/graphics/FontRecord.h"
#include "platform/shell/Launcher.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedWidget>
#include <QTabBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

// Points at the newest dialog. The destructor clears it only while it still points at that dialog.
TfrmOptions* frmOptions = nullptr;

namespace {

// This is the owner name that marks an extension as registered to this program. Rows keep their
// owner in Qt::UserRole, and Apply compares it with this value.
const QString kOwnerName = QStringLiteral("Pivora Media Viewer");

template <class W>
W* named(W* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

// The caption is UTF-8 text. The box starts checked only when on is passed.
QCheckBox* check(const char* name, const char* caption, bool on = false)
{
    auto* b = named(new QCheckBox(QString::fromUtf8(caption)), name);
    b->setChecked(on);
    return b;
}

// The group box takes ownership of the layout.
QGroupBox* group(const char* caption, QLayout* layout)
{
    auto* g = new QGroupBox(QString::fromUtf8(caption));
    g->setLayout(layout);
    return g;
}

QVBoxLayout* column(std::initializer_list<QWidget*> widgets)
{
    auto* l = new QVBoxLayout;
    for (QWidget* w : widgets)
        l->addWidget(w);
    return l;
}

// A note with the line breaks of its text (no word wrap, so its size hint is its real size).
QLabel* note(const char* text)
{
    // QLabel breaks lines at \n only, so each \r\n becomes one \n and no blank lines appear.
    return new QLabel(QString::fromUtf8(text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
}

QSlider* gaugeBar(const char* name, int min, int max, int at)
{
    auto* s = named(new QSlider(Qt::Horizontal), name);
    s->setRange(min, max);
    s->setValue(at);
    return s;
}

} // namespace

const QStringList& TfrmOptions::ImageTypeLines()
{
    // Each line is an extension, a blank and a description; FillAssociations splits it at the
    // first blank. The list is built once, on the first call.
    static const QStringList lines{
        "BMP Windows Bitmap", "BW SGI Images", "CEL AutoDesk Image", "CUR Windows Cursor", "CUT Dr. Halo Image",
        "DIB Windows Bitmap", "FAX GFI Fax Images", "GIF Compuserve GIF", "ICB TrueVision Images", "ICO Windows Icon",
        "JFIF JPEG Image", "JIF JPEG Image", "JPE JPEG Image", "JPEG JPEG Image", "JPG JPEG Image", "JP2 JPEG 2000",
        "J2K JPEG 2000", "JPC JPEG 2000", "PAL Dr Halo Image", "PBM Portable Bitmap", "PCC ZSoft Paintbrush",
        "PCD Kodak Photo CD", "PCX ZSoft Paintbrush", "PDD Adobe Photoshop", "PGM Portable Gray Map",
        "PIX Alias | Wavefront Image", "PNG Portable Network Graphic", "PPM Portable Pixel Map", "PSD Adobe Photoshop",
        "PSP PaintShop Pro", "RGB SGI Image", "RGBA SGI Image", "RLA SGI Wavefront", "RLE Windows Bitmap",
        "RPF SGI Wavefront", "SCR Word 5.X Screen capture", "SGI SGI Image", "TGA Truevision Image",
        "TIFF Tagged Image Format", "VDA Truevision Image", "VST Truevision Image", "WIN Truevision Image"};
    return lines;
}

namespace {
// The dialog whose controls show the record (the newest one; tests make several).
TfrmOptions* gRecordShown = nullptr;
} // namespace

// FOwnMain exists only when no target is passed, and FMain then points into it. FMain is
// initialised from FOwnMain.get(), so FOwnMain must be declared before FMain in the class, because
// members are initialised in declaration order.
TfrmOptions::TfrmOptions(IMainSettingsTarget* main, QWidget* owner, OptionsEnvironment env)
    : QDialog(owner)
    , FOwnMain(main ? nullptr : std::make_unique<DetachedMainSettings>())
    , FMain(main ? main : FOwnMain.get())
    , FSettings(*this, *FMain, std::move(env))
{
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(QStringLiteral("  Pivora Preferences"));
    setProperty("HelpContext", 1);
    frmOptions = this;

    pcMain = named(new QTabBar, "pcMain");
    pcMain->setUsesScrollButtons(false);
    pcMain->setExpanding(false);
    pcMainPages = named(new QStackedWidget, "pcMainPages");
    struct PageDef {
        const char* name;
        const char* caption;
        // A null topic also means Help has nothing to open for that page.
        const char* topic;    // nullptr: the tab is hidden
        QWidget* (TfrmOptions::*build)();
    };
    // The News page is made outside the table because other code reaches its members directly
    // through NewsPage; the table's builder for it is null.
    NewsPage = new NewsAccountsPage(FMain->newsAccounts());
    const PageDef pages[] = {
        {"tabfile", "Files", "Files", &TfrmOptions::BuildFilesPage},
        {"tabEmail", "Email", "Email", &TfrmOptions::BuildEmailPage},
        {"tabImage", "Image", "Images", &TfrmOptions::BuildImagePage},
        {"tabUpdate", "Auto Update", nullptr, &TfrmOptions::BuildUpdatePage},
        {"tabPublish", "Web Publishing", nullptr, nullptr},
        {"tabAssociations", "Associations", "Associations", &TfrmOptions::BuildAssociationsPage},
        {"tabMultimedia", "Multimedia", nullptr, &TfrmOptions::BuildMultimediaPage},
        {"tabThumbs", "Thumbnails", "ThumbnailBrowser", &TfrmOptions::BuildThumbsPage},
        {"tabNews", "News", "News", nullptr},
        {"tabZip", "Zip Options", "ZipOptions", &TfrmOptions::BuildZipPage},
        {"tabWeb", "Web", "Web2", &TfrmOptions::BuildWebPage},
    };
    // Position i in the table must equal the TPage value, since every page goes into the stack in
    // order. Only pages with a topic get a tab, so FTabPages maps tab to page. For example, it is
    // {0,1,2,5,7,8,9,10}, so tab 3 shows page 5, Associations.
    for (int i = 0; i < PageCount; ++i) {
        const PageDef& p = pages[i];
        // Web Publishing has no builder and gets an empty widget, so stack indexes still match
        // TPage.
        QWidget* page = i == tabNews ? NewsPage : p.build ? (this->*p.build)() : new QWidget;
        page->setObjectName(QLatin1String(p.name));
        page->setProperty("caption", QString::fromUtf8(p.caption));
        pcMainPages->addWidget(page);
        if (p.topic) {
            pcMain->addTab(QString::fromUtf8(p.caption));
            FTabPages.push_back(TPage(i));
            FTabTopics.push_back(QString::fromUtf8(p.topic));
        }
    }

    auto* Button1 = named(new QPushButton(QStringLiteral("OK")), "Button1");
    auto* Button2 = named(new QPushButton(QStringLiteral("Cancel")), "Button2");
    auto* Button3 = named(new QPushButton(QStringLiteral("Help")), "Button3");
    Button1->setDefault(true);
    auto* bottom = named(new QWidget, "pnlBottom");
    auto* buttons = new QHBoxLayout(bottom);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    buttons->addWidget(Button3);
    auto* layout = new QVBoxLayout(this);
    // The dialog cannot be shrunk below what its pages need.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    layout->addWidget(pcMain);
    layout->addWidget(pcMainPages, 1);
    layout->addWidget(bottom);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(pcMain, &QTabBar::currentChanged, this, [this](int tab) {
        // currentChanged also reports -1, for example when the bar has no tabs; the range check
        // ignores it.
        if (tab >= 0 && tab < int(FTabPages.size()))
            SetActivePage(FTabPages[size_t(tab)]);
    });

    // The handlers are connected before FormCreate loads the settings, so the load runs them too.
    // FolderPathChange checks Loading() to stay out of the load.
    ConnectHandlers();
    FSettings.TakeControls();
    // Another window changed the record: the newest dialog's controls show it without running
    // their handlers (that window applied the change already).
    gRecordShown = this;
    // The hook is global and is replaced by each new dialog. It works through gRecordShown, so it
    // does nothing after the last dialog that set it is destroyed. FQuiet makes the setters block
    // the control's own signals.
    OnPivoraOptionsChanged = [] {
        if (!gRecordShown)
            return;
        gRecordShown->FQuiet = true;
        gRecordShown->FSettings.ShowRecord();
        gRecordShown->FQuiet = false;
    };
    // A failure in FormCreate is reported and construction goes on, so the dialog still opens, on
    // Files.
    plat::guarded([this] { FormCreate(); });
    SetActivePage(tabfile);
}

TfrmOptions::~TfrmOptions()
{
    // Both pointers are cleared only when they still point here, so destroying an older dialog
    // leaves a newer one reachable.
    if (gRecordShown == this)
        gRecordShown = nullptr;
    if (frmOptions == this)
        frmOptions = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Pages

QWidget* TfrmOptions::BuildFilesPage()
{
    auto* page = new QWidget;
    auto* view = group(" View: ", column({check("cbHotTrack", "Hot Tracking"), check("cbHorz", "Show Horizontal Grid Lines"),
                                          check("cbVert", "Show Vertical Grid Lines")}));
    // RadioGroup6 is kept only by name; ConnectHandlers finds it with radio("RadioGroup6").
    RadioGroup2 = new RadioGroup(QStringLiteral("RadioGroup2"), QStringLiteral(" File Size Format: "), {"Explorer", "Actual", "Disk Usage"});
    RadioGroup3 = new RadioGroup(QStringLiteral("RadioGroup3"), QStringLiteral(" Delete Files: "), {"To Recycle Bin", "Permanently"});
    auto* RadioGroup6 = new RadioGroup(QStringLiteral("RadioGroup6"), QStringLiteral(" Hint Popup Animation: "), {"None", "Fade", "Slide"});
    RadioGroup2->setItemIndex(0);
    RadioGroup3->setItemIndex(0);
    RadioGroup6->setItemIndex(0);
    QCheckBox* cbfileName = check("cbfileName", "File Name", true);
    // The name column is always checked and cannot be unticked.
    cbfileName->setEnabled(false);
    struct Col { const char* name; const char* caption; const char* hint; bool shown = false; };
    const Col cols[] = {
        {"cbSize", "Size", nullptr, true},
        {"cbImageProps", "Image Properties", nullptr, true},
        {"cbFileType", "File Type", "Type of file registered with Windows.  (Physical file on disk)", true},
        {"cbModifyDate", "Modify Date", "Last modifed date of file.  (NOTE: FAT file systems do not support some date information)"},
        {"cbAccessDate", "Access Date", "Last Access date of file.  (NOTE: FAT file systems do not support some date information)"},
        {"cbCreateDate", "Create Date", "Creation Date of file.  (NOTE: FAT file systems do not support some date information)"},
        {"cbAttributes", "Attributes", "File attributes  (Physical file on disk)"},
        {"cbPath", "Path", "Full path of file. (Physical file on disk)"},
        {"cbDosName", "DOS Name", "Short 8:3 filename of file.  (Physical file on disk)"},
    };
    auto* columns = column({cbfileName});
    for (const Col& c : cols) {
        // The size, picture properties and type columns are shown until the preferences say otherwise.
        QCheckBox* b = check(c.name, c.caption, c.shown);
        if (c.hint)
            b->setToolTip(QString::fromUtf8(c.hint));
        columns->addWidget(b);
    }
    auto* btnFont = named(new QPushButton(QStringLiteral("Change Font")), "btnFont");
    connect(btnFont, &QPushButton::clicked, this, &TfrmOptions::btnFontClick);

    auto* grid = new QGridLayout(page);
    grid->addWidget(view, 0, 0);
    grid->addWidget(RadioGroup2, 1, 0);
    grid->addWidget(RadioGroup3, 2, 0);
    grid->addWidget(RadioGroup6, 3, 0);
    // The Columns group spans rows 0 to 2 of the second column, and the font button sits under it
    // in row 3.
    grid->addWidget(group(" Columns: ", columns), 0, 1, 3, 1);
    grid->addWidget(btnFont, 3, 1, Qt::AlignTop | Qt::AlignLeft);
    // The empty stretching row 4 keeps the groups at the top of a taller page.
    grid->setRowStretch(4, 1);
    return page;
}

QWidget* TfrmOptions::BuildEmailPage()
{
    auto* page = new QWidget;
    auto* server = new QFormLayout;
    auto* edtPassword = named(new QLineEdit, "edtPassword");
    edtPassword->setEchoMode(QLineEdit::Password);
    auto* cbxServerType = named(new QComboBox, "cbxServerType");
    cbxServerType->addItems({"None", "Simple Login"});
    // No server type is chosen until the settings load sets one.
    cbxServerType->setCurrentIndex(-1);
    // Each label becomes the buddy of its field, so a label's & letter moves focus to that field.
    const auto row = [](QFormLayout* form, const char* caption, QWidget* field) {
        auto* label = new QLabel(QString::fromUtf8(caption));
        label->setBuddy(field);
        form->addRow(label, field);
    };
    row(server, "&Outgoing Mail Server (SMTP):", named(new QLineEdit, "edtSMTP"));
    row(server, "Po&rt:", named(new QLineEdit, "edtPort"));
    row(server, "&Type:", cbxServerType);
    row(server, "&Account:", named(new QLineEdit, "edtUser"));
    row(server, "&Password:", edtPassword);
    server->addRow(check("cbxAuthRequired", "Outgoing Server requires authentication"));
    auto* identity = new QFormLayout;
    row(identity, "Your Name:", named(new QLineEdit, "edtName"));
    row(identity, "Email Address:", named(new QLineEdit, "edtEmailAddress"));
    row(identity, "Reply-To:", named(new QLineEdit, "edtReplyTo"));
    row(identity, "Organization:", named(new QLineEdit, "edtOrganization"));
    auto* l = new QVBoxLayout(page);
    l->addWidget(group(" Outgoing Server Settings: ", server));
    l->addWidget(group(" Identity: ", identity));
    l->addStretch(1);
    // The boxes' designed texts are the values a first start stores.
    for (const PrefRow& r : PreferencesKey(QStringLiteral("Mail")).rows) {
        // The search is limited to page because the page has no parent yet and cannot be found
        // from the dialog.
        auto* edit = r.control ? page->findChild<QLineEdit*>(QLatin1String(r.control)) : nullptr;
        if (!edit)
            continue;
        if (const auto* t = std::get_if<const char*>(&r.def.value))
            edit->setText(QString::fromUtf8(*t));
        else if (const auto* n = std::get_if<int>(&r.def.value))
            edit->setText(QString::number(*n));
    }
    return page;
}

QWidget* TfrmOptions::BuildImagePage()
{
    auto* page = new QWidget;
    cbScaleImage = check("cbScaleImage", "Scale Image to viewport");
    RadioGroup4 = new RadioGroup(QStringLiteral("RadioGroup4"), QStringLiteral(" Image Editing: "),
                                 {"Use system default editor", "Choose your own editor"});
    RadioGroup4->setItemIndex(0);
    // The path box and Browse stay disabled until RadioGroup4 is set to "Choose your own editor"
    // (ConnectHandlers).
    auto* edtImageEditorPath = named(new QLineEdit(QStringLiteral("<default>")), "edtImageEditorPath");
    edtImageEditorPath->setReadOnly(true);
    edtImageEditorPath->setEnabled(false);
    auto* btnBrowseEditor = named(new QPushButton(QStringLiteral("Browse")), "btnBrowseEditor");
    btnBrowseEditor->setEnabled(false);
    connect(btnBrowseEditor, &QPushButton::clicked, this, &TfrmOptions::btnBrowseEditorClick);
    auto* editorRow = new QHBoxLayout;
    editorRow->addWidget(edtImageEditorPath, 1);
    editorRow->addWidget(btnBrowseEditor);
    auto* chooser = new QVBoxLayout;
    chooser->addWidget(note("Choose the image Editor you would like\r\nto use. <default> represents the default\r\nsystem editor for an assigned file type\r\n"
                            "association. You can change this \r\nby filling in the box below with the \r\neditor of your choice"));
    chooser->addLayout(editorRow);
    auto* l = new QVBoxLayout(page);
    l->addWidget(group(" View Size: ", column({note("If the image is larger than the available\r\ndisplay size, fit the image to the window"), cbScaleImage})));
    l->addWidget(RadioGroup4);
    l->addWidget(group(" Choose Editor: ", chooser));
    l->addStretch(1);
    return page;
}

QWidget* TfrmOptions::BuildUpdatePage()
{
    auto* page = new QWidget;
    // The Auto Update tab is hidden (null topic), but it is still built so its named controls
    // exist for loading and saving. RadioGroup1 starts with no choice.
    auto* RadioGroup1 = new RadioGroup(QStringLiteral("RadioGroup1"), QStringLiteral(" Check for Updates: "),
                                       {"Every Time Pivora Starts", "Once a Day", "Once a Week", "Once a Month", "Never"});
    auto* l = new QVBoxLayout(page);
    l->addWidget(group(" General Settings: ", column({check("CheckBox1", "Update Enabled", true)})));
    l->addWidget(RadioGroup1);
    l->addWidget(group(" Update Site: ", column({named(new QLineEdit(QStringLiteral("https://updates.example.net/pivora/")), "Edit1")})));
    l->addStretch(1);
    return page;
}

QWidget* TfrmOptions::BuildAssociationsPage()
{
    auto* page = new QWidget;
    vtAssociations = named(new QTreeWidget, "vtAssociations");
    vtAssociations->setColumnCount(2);
    vtAssociations->setHeaderLabels({"Use Pivora", "Description"});
    vtAssociations->setRootIsDecorated(false);
    // MultiSelection lets the selection follow the ticks row by row; the itemChanged handler below
    // keeps them in step.
    vtAssociations->setSelectionMode(QAbstractItemView::MultiSelection);
    vtAssociations->header()->resizeSection(0, 100);
    vtAssociations->header()->resizeSection(1, 200);
    auto* Button6 = named(new QPushButton(QStringLiteral("Select None")), "Button6");
    auto* Button5 = named(new QPushButton(QStringLiteral("Select All")), "Button5");
    btnApplyAssociations = named(new QPushButton(QStringLiteral("Apply")), "btnApplyAssociations");
    connect(Button6, &QPushButton::clicked, this, &TfrmOptions::Button6Click);
    connect(Button5, &QPushButton::clicked, this, &TfrmOptions::Button5Click);
    connect(btnApplyAssociations, &QPushButton::clicked, this, &TfrmOptions::btnApplyAssociationsClick);
    // Ticking selects the row; unticking deselects it and gives it back its row's owner.
    connect(vtAssociations, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int col) {
        // Only ticks in column 0 count; the handler also runs for other item changes and ignores
        // them.
        if (col != 0)
            return;
        const bool on = item->checkState(0) == Qt::Checked;
        item->setSelected(on);
        const int row = vtAssociations->indexOfTopLevelItem(item);
        // Row i of the tree is FAssociationRows[i], because FillAssociations creates both in the
        // same order. When a row is unticked its owner as last read is restored, so Apply
        // unregisters a type that was registered to this program. Ticking leaves the stored owner
        // as it is.
        if (!on && row >= 0 && size_t(row) < FAssociationRows.size())
            item->setData(0, Qt::UserRole, FAssociationRows[size_t(row)].Owner);
        // The other extensions of the type follow (a type has one default program).
        if (!Associations.TypeOf)
            return;
        const QString type = Associations.TypeOf(item->text(0));
        // The other rows change with the tree's signals blocked, so this handler does not run
        // again for each of them. For example, if TypeOf gives JPG and JPEG one type, ticking JPG
        // also ticks JPEG.
        const QSignalBlocker quiet(vtAssociations);
        for (int i = 0; i < vtAssociations->topLevelItemCount(); ++i) {
            QTreeWidgetItem* other = vtAssociations->topLevelItem(i);
            if (other == item || Associations.TypeOf(other->text(0)) != type)
                continue;
            other->setCheckState(0, item->checkState(0));
            other->setSelected(on);
            if (!on && size_t(i) < FAssociationRows.size())
                other->setData(0, Qt::UserRole, FAssociationRows[size_t(i)].Owner);
        }
    });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button6);
    buttons->addWidget(Button5);
    buttons->addStretch(1);
    buttons->addWidget(btnApplyAssociations);
    auto* l = new QVBoxLayout(page);
    l->addWidget(vtAssociations, 1);
    l->addLayout(buttons);
    return page;
}

QWidget* TfrmOptions::BuildMultimediaPage()
{
    auto* page = new QWidget;
    auto* cbDefaultCD = named(new QComboBox, "cbDefaultCD");
    cbDefaultCD->setEditable(true);
    // The editable combo writes DefaultCD into PivoraOptions on every keystroke, apart from
    // FSettings.
    connect(cbDefaultCD, &QComboBox::editTextChanged, this, [](const QString& t) { PivoraOptions.DefaultCD = t; });
    auto* l = new QVBoxLayout(page);
    l->addWidget(group("  DVD Drives: ", column({new QLabel(QStringLiteral("Default Drive for Listening to music")), cbDefaultCD})));
    l->addStretch(1);
    return page;
}

QWidget* TfrmOptions::BuildThumbsPage()
{
    auto* page = new QWidget;
    auto* cboThumbHighlight = named(new QComboBox, "cboThumbHighlight");
    cboThumbHighlight->addItems({"None", "Single Color", "Multiple Colors"});
    cboThumbHighlight->setCurrentIndex(0);
    auto* cmbBorder = named(new QComboBox, "cmbBorder");
    cmbBorder->addItems({"None", "Raised", "DoubleRaised", "Sunken", "DoubleSunken", "Bumped", "Etched", "Framed"});
    // Index 2 is "DoubleRaised".
    cmbBorder->setCurrentIndex(2);
    auto* general = column({check("cbThumbDetails", "Thumbnail Details", true), check("cbShowsmallIcon", "Show small Icon", true),
                            check("cbStretch", "Stretch")});
    auto* choices = new QFormLayout;
    choices->addRow(QStringLiteral("Background Highlight"), cboThumbHighlight);
    choices->addRow(QStringLiteral("Border Style"), cmbBorder);
    general->addLayout(choices);

    auto* size = new QFormLayout;
    // Both sliders run from 50 to 150 and start at 85, which is the preview label's starting size.
    size->addRow(QStringLiteral("Width"), gaugeBar("ThumbSizeWidthBar", 50, 150, 85));
    size->addRow(QStringLiteral("Height"), gaugeBar("ThumbSizeHeightBar", 50, 150, 85));
    size->addRow(check("cbKeepAspect", "Maintain Square", true));

    cbSaveToDisk = check("cbSaveToDisk", "Save Cache to Disk");
    cbLoadFromDisk = check("cbLoadFromDisk", "Load Cache from Disk");
    auto* cache = column({cbSaveToDisk, cbLoadFromDisk, named(new QLabel(QStringLiteral("Compression")), "lblCompression"),
                          gaugeBar("barCompression", 0, 100, 60)});
    auto* rgCacheStorage = new RadioGroup(QStringLiteral("rgCacheStorage"), QStringLiteral(" Cache Storage Location: "),
                                          {"Browse Folder", "Central Folder"});
    vecbCentralFolder = new FolderBox(QStringLiteral("vecbCentralFolder"));

    Panel2 = named(new QFrame, "Panel2");
    static_cast<QFrame*>(Panel2)->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // The frame has a fixed 160 by 160 size, larger than the largest slider value, so the centred
    // preview always fits inside it.
    Panel2->setFixedSize(160, 160);
    pnlThumbSize = named(new QLabel(QStringLiteral("Thumb Size"), Panel2), "pnlThumbSize");
    pnlThumbSize->setAlignment(Qt::AlignCenter);
    pnlThumbSize->setAutoFillBackground(true);
    QPalette pal = pnlThumbSize->palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::white);
    pnlThumbSize->setPalette(pal);
    // The black label is the preview. ThumbPreviewResize sizes it to the two slider values and
    // centres it.
    pnlThumbSize->resize(85, 85);

    auto* grid = new QGridLayout(page);
    grid->addWidget(group(" General Settings: ", general), 0, 0);
    grid->addWidget(group(" Size: ", size), 1, 0);
    grid->addWidget(group(" Cache Settings: ", cache), 0, 1);
    grid->addWidget(rgCacheStorage, 1, 1);
    grid->addWidget(group(" Central Cache Folder: ", column({vecbCentralFolder})), 2, 0, 1, 2);
    grid->addWidget(Panel2, 3, 0, 1, 2, Qt::AlignHCenter);
    grid->setRowStretch(4, 1);
    return page;
}

QWidget* TfrmOptions::BuildZipPage()
{
    auto* page = new QWidget;
    cbxSFX = check("cbxSFX", "Create Self-Extracting Archive");
    // Kept as stored, but no self-extracting program can be made here: the plain archive is mailed.
    cbxSFX->setEnabled(false);
    auto* options = column({cbxSFX, check("cbxZipDir", "Include Directory Names"), check("cbxZipTime", "Zip Time"),
                            check("cbxZipDOS", "Force DOS Names"), check("cbxZipVolume", "Include Volume"),
                            check("cbxZipDate", "From Date")});
    options->addWidget(new QLabel(QStringLiteral("Zip archive default filename")));
    options->addWidget(named(new QLineEdit(QStringLiteral("Pivora_Zip_Files.zip")), "edtZipFilename"));
    auto* l = new QVBoxLayout(page);
    l->addWidget(group("Zip Options", options));
    l->addStretch(1);
    return page;
}

QWidget* TfrmOptions::BuildWebPage()
{
    auto* page = new QWidget;
    cbxWebImages = new FolderBox(QStringLiteral("cbxWebImages"));
    auto* folders = new QFormLayout;
    folders->addRow(QStringLiteral("Images: "), cbxWebImages);
    auto* l = new QVBoxLayout(page);
    l->addWidget(group(" Folders: ", folders));
    l->addStretch(1);
    return page;
}

// ---------------------------------------------------------------------------------------------
// Handlers

void TfrmOptions::ListOptionsChange(const std::function<void(ThumbListOptions&)>& change)
{
    // The options are copied, changed and written back only when they differ, so a change that
    // restores the current values does not call setThumbOptions.
    ThumbListOptions o = FMain->thumbOptions();
    change(o);
    if (!(o == FMain->thumbOptions()))
        FMain->setThumbOptions(o);
}

void TfrmOptions::ConnectHandlers()
{
    // These lookups return nullptr for a missing name, while Control throws.
    const auto box = [this](const char* name) { return findChild<QCheckBox*>(QLatin1String(name)); };
    const auto bar = [this](const char* name) { return findChild<QSlider*>(QLatin1String(name)); };
    const auto radio = [this](const char* name) { return findChild<RadioGroup*>(QLatin1String(name)); };
    // An exception in a handler is reported by plat::guarded and does not leave the signal.
    const auto onToggle = [this](QCheckBox* b, std::function<void(bool)> f) {
        connect(b, &QCheckBox::toggled, this, [f = std::move(f)](bool on) { plat::guarded([&] { f(on); }); });
    };

    // The write-through first, so the record holds a control's new value before its handler runs.
    for (const PrefKey& key : PreferencesSchema())
        for (const PrefRow& row : key.rows) {
            // Schema rows without a field or a control name are skipped. Control throws for a
            // named control that does not exist, which ends construction.
            if (std::holds_alternative<std::monostate>(row.field) || !row.control)
                continue;
            const QString name = QString::fromUtf8(row.control);
            QWidget* w = Control(name);
            const auto through = [this, name] { FSettings.ControlChanged(name); };
            // QAbstractButton is tried first, so check boxes and buttons use toggled. A control of
            // none of these types gets no write-through.
            if (auto* b = qobject_cast<QAbstractButton*>(w))
                connect(b, &QAbstractButton::toggled, this, through);
            else if (auto* r = qobject_cast<RadioGroup*>(w))
                connect(r, &RadioGroup::itemChanged, this, through);
            else if (auto* e = qobject_cast<QLineEdit*>(w))
                connect(e, &QLineEdit::textChanged, this, through);
            else if (auto* c = qobject_cast<QComboBox*>(w))
                connect(c, &QComboBox::currentIndexChanged, this, through);
            else if (auto* f = qobject_cast<FolderBox*>(w))
                connect(f, &FolderBox::pathChanged, this, through);
            else if (auto* sl = qobject_cast<QSlider*>(w))
                connect(sl, &QSlider::valueChanged, this, through);
        }

    // Files
    onToggle(box("cbHotTrack"), [this](bool on) { ListOptionsChange([on](ThumbListOptions& o) { o.hotTrack = on; }); });
    // Both boxes share one handler that reads both of them, so either toggle sends the current
    // pair of settings.
    for (const char* grid : {"cbHorz", "cbVert"})
        onToggle(box(grid), [this, box](bool) { FMain->setListGridLines(box("cbHorz")->isChecked(), box("cbVert")->isChecked()); });
    connect(RadioGroup2, &RadioGroup::itemChanged, this, [this](int i) { FMain->setListFileSizeFormat(i); });
    for (const char* col : {"cbSize", "cbFileType", "cbModifyDate", "cbAccessDate", "cbCreateDate", "cbPath", "cbDosName", "cbAttributes"})
        onToggle(box(col), [this](bool) { FMain->rebuildThumbColumns(); });
    connect(radio("RadioGroup6"), &RadioGroup::itemChanged, this,
            [this](int i) { ListOptionsChange([i](ThumbListOptions& o) { o.hintAnimation = i; }); });

    // Image
    onToggle(cbScaleImage, [this](bool) { cbScaleImageClick(); });
    // Index 1 is "Choose your own editor"; only then can the path be edited through Browse.
    connect(RadioGroup4, &RadioGroup::itemChanged, this, [this](int i) {
        Control(QStringLiteral("edtImageEditorPath"))->setEnabled(i == 1);
        Control(QStringLiteral("btnBrowseEditor"))->setEnabled(i == 1);
    });

    // Thumbnails
    onToggle(box("cbThumbDetails"), [this](bool on) { ListOptionsChange([on](ThumbListOptions& o) { o.details = on; }); });
    onToggle(box("cbShowsmallIcon"), [this](bool on) { ListOptionsChange([on](ThumbListOptions& o) { o.smallIcon = on; }); });
    onToggle(box("cbStretch"), [this](bool on) { ListOptionsChange([on](ThumbListOptions& o) { o.stretch = on; }); });
    // activated fires only for the user's choice, not for setCurrentIndex, so loading the settings
    // does not push a border change.
    connect(findChild<QComboBox*>(QStringLiteral("cmbBorder")), &QComboBox::activated, this, [this](int i) {
        if (i >= 0)
            ListOptionsChange([i](ThumbListOptions& o) { o.border = i; });
    });
    // FSettings handles the slider first, and the preview follows the slider values after it.
    connect(bar("ThumbSizeWidthBar"), &QSlider::valueChanged, this, [this] {
        FSettings.ThumbSizeWidthBarChange();
        ThumbPreviewResize();
    });
    connect(bar("ThumbSizeHeightBar"), &QSlider::valueChanged, this, [this] {
        FSettings.ThumbSizeHeightBarChange();
        ThumbPreviewResize();
    });
    onToggle(box("cbKeepAspect"), [this](bool) { FSettings.cbKeepAspectClick(); });
    // Both boxes set compressCache to their own state, so the box toggled last decides it.
    onToggle(cbSaveToDisk, [this](bool on) { ListOptionsChange([on](ThumbListOptions& o) { o.autoSave = on; o.compressCache = on; }); });
    onToggle(cbLoadFromDisk, [this](bool on) { ListOptionsChange([on](ThumbListOptions& o) { o.autoLoad = on; o.compressCache = on; }); });
    // The label shows the value, for example "Compression: 60%" at the starting position.
    connect(bar("barCompression"), &QSlider::valueChanged, this, [this](int n) {
        findChild<QLabel*>(QStringLiteral("lblCompression"))->setText(QStringLiteral("Compression: %1%").arg(n));
        ListOptionsChange([n](ThumbListOptions& o) { o.compression = n; });
    });
    // Index 1 is "Central Folder". Only that choice enables the folder box and turns centralCache
    // on.
    connect(radio("rgCacheStorage"), &RadioGroup::itemChanged, this, [this](int i) {
        vecbCentralFolder->setEnabled(i == 1);
        ListOptionsChange([i](ThumbListOptions& o) { o.centralCache = i == 1; });
    });
    connect(vecbCentralFolder, &FolderBox::pathChanged, this,
            [this](const QString& path) { ListOptionsChange([&](ThumbListOptions& o) { o.centralFolder = path; }); });

    // The folders belong to the selected news account as well (not while the load sets them).
    for (FolderBox* f : {NewsPage->cbxNewsPartsFolder, NewsPage->cbxNewsAttachmentsFolder, cbxWebImages})
        connect(f, &FolderBox::pathChanged, this, [this] { FolderPathChange(); });
}

void TfrmOptions::FolderPathChange()
{
    // During the load the folders are set from storage; pressing Update then would write them into
    // whatever account is selected.
    if (!Loading())
        NewsPage->btnNewsServerUpdateClick();
}

void TfrmOptions::cbScaleImageClick()
{
    const bool scale = cbScaleImage->isChecked();
    PivoraOptions.Scale = scale;
    // While scaling, the viewer scroll bar size is -1 and the zoom controls are disabled;
    // otherwise it is 0 and they are enabled.
    FMain->setViewerScrollBarSize(scale ? -1 : 0);
    FMain->setScaleComboIndex(scale ? 10 : 3);     // "Best fit in window", "  100%"
    for (const char* c : {"Zoombar", "btnZoomOut", "btnZoomIn", "mnuZoomIn", "mnuZoomOut"})
        FMain->setItemEnabled(QLatin1String(c), !scale);
    // OnViewerScale returns true when it displayed the file again; only then does the dialog come
    // back to the front, and only while it is visible.
    if (OnViewerScale && OnViewerScale(scale) && isVisible()) {
        // Displaying the file again brought the main window forward.
        raise();
        activateWindow();
    }
}

void TfrmOptions::ThumbPreviewResize()
{
    const int w = position(QStringLiteral("ThumbSizeWidthBar"));
    const int h = position(QStringLiteral("ThumbSizeHeightBar"));
    pnlThumbSize->resize(w, h);
    // The preview is centred with integer halves. For example, at 85 by 85 in the 160 panel, (160
    // - 85) / 2 gives an offset of 37.
    pnlThumbSize->move((Panel2->width() - w) / 2, (Panel2->height() - h) / 2);
}

QFontDialog* TfrmOptions::FileListFont()
{
    // Made when the font button is first pressed: the font dialog reads the whole font list.
    if (FFileListFont)
        return FFileListFont;
    FFileListFont = named(new QFontDialog(this), "FileListFont");
    FFileListFont->setOption(QFontDialog::DontUseNativeDialog);
    // The Apply and Color buttons are added only when the non-native dialog has a button box. The
    // colour travels in two dynamic properties of the dialog.
    if (auto* box = FFileListFont->findChild<QDialogButtonBox*>()) {
        QPushButton* apply = box->addButton(QDialogButtonBox::Apply);
        connect(apply, &QPushButton::clicked, this, [this] { plat::guarded([this] { FileListFontApply(); }); });
        // The font's colour, which the font dialog itself does not offer.
        QPushButton* colour = box->addButton(QStringLiteral("Color..."), QDialogButtonBox::ActionRole);
        colour->setObjectName(QStringLiteral("btnFontColor"));
        connect(colour, &QPushButton::clicked, this, [this] {
            const QColor picked = QColorDialog::getColor(FFileListFont->property("fontColour").value<QColor>(), FFileListFont,
                                                         QStringLiteral("Font Color"));
            if (picked.isValid()) {
                FFileListFont->setProperty("fontColour", picked);
                // fontColourPicked tells FileListFontApply that a colour was chosen in this
                // session.
                FFileListFont->setProperty("fontColourPicked", true);
            }
        });
    }
    return FFileListFont;
}

void TfrmOptions::btnFontClick()
{
    plat::guarded([this] {
        // OK keeps the chosen font, Cancel puts back the font there was (also after Apply).
        const plat::FontRecord before = FMain->treeFont();
        QFontDialog* dialog = FileListFont();
        // plat::toQFont gets the dialog's own font as a second argument.
        dialog->setCurrentFont(plat::toQFont(before, font()));
        dialog->setProperty("fontColour", plat::toQColor(before.colour));
        dialog->setProperty("fontColourPicked", false);
        if (dialog->exec() == QDialog::Accepted) {
            FileListFontApply();
        } else {
            FMain->setTreeFont(before);
            FMain->setListFont(before);
        }
    });
}

void TfrmOptions::FileListFontApply()
{
    // The tree font's character set is kept. Its colour is kept too unless a colour was picked.
    const plat::FontRecord tree = FMain->treeFont();
    // The colour changes only when one was picked (a system colour stays one).
    const plat::Colour colour = FFileListFont->property("fontColourPicked").toBool()
                                    ? plat::fromQColor(FFileListFont->property("fontColour").value<QColor>())
                                    : tree.colour;
    const plat::FontRecord chosen = plat::fromQFont(FFileListFont->currentFont(), colour, tree.charSet);
    // The list font is always set; the tree font is set only when the chosen record differs from
    // it.
    FMain->setListFont(chosen);
    if (!(chosen == tree))
        FMain->setTreeFont(chosen);
}

void TfrmOptions::btnBrowseEditorClick()
{
    plat::guarded([this] {
        QFileDialog OpenDialog(this, QStringLiteral("Select Image Editor"));
        OpenDialog.setObjectName(QStringLiteral("OpenDialog"));
        OpenDialog.setFileMode(QFileDialog::ExistingFile);
        OpenDialog.setNameFilter(QStringLiteral("Programs (*)"));
        // Nothing changes when the dialog is cancelled or returns no file.
        if (OpenDialog.exec() != QDialog::Accepted || OpenDialog.selectedFiles().isEmpty())
            return;
        const QString program = OpenDialog.selectedFiles().first();
        const QFileInfo info(program);
        // Only an existing executable file is accepted. The path goes into the edit box and into
        // PivoraOptions.Editor.
        if (!info.isFile() || !info.isExecutable()) {
            plat::messageDlg(QStringLiteral("\"%1\" is not a program.").arg(program), plat::DialogType::Warning, plat::mbOK);
            return;
        }
        setText(QStringLiteral("edtImageEditorPath"), program);
        PivoraOptions.Editor = program;
    });
}

// ---------------------------------------------------------------------------------------------
// Associations

void TfrmOptions::FillImageTypes()
{
    for (const QString& line : ImageTypeLines()) {
        // Lines are inserted sorted without regard to case, and a line already present is skipped,
        // so a second fill adds nothing. For example, "JPE JPEG Image" sorts before "JPEG JPEG
        // Image" because a blank orders before "G".
        const auto at = std::lower_bound(FImageTypes.begin(), FImageTypes.end(), line,
                                         [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        if (at == FImageTypes.end() || at->compare(line, Qt::CaseInsensitive) != 0)
            FImageTypes.insert(at, line);
    }
}

void TfrmOptions::FillAssociations()
{
    FAssociationRows.clear();
    // ReadRegistrations gives a lookup function; without it no row is marked as registered to this
    // program.
    const std::function<bool(const QString&)> IsFileTypeRegistered =
        Associations.ReadRegistrations ? Associations.ReadRegistrations() : nullptr;
    for (const QString& line : FImageTypes) {
        TAssociations row;
        // A line without a blank gives -1 here, so both the extension and the description become
        // the whole line.
        const int blank = line.indexOf(QLatin1Char(' '));
        row.Extension = line.left(blank);
        row.Description = line.mid(blank + 1);
        // The lookup gets the lower-case extension with a dot, for example ".jpg" for "JPG".
        if (IsFileTypeRegistered && IsFileTypeRegistered(QLatin1Char('.') + row.Extension.toLower()))
            row.Owner = kOwnerName;
        FAssociationRows.push_back(row);
    }
    // Apply is enabled only when both the register and the unregister callbacks are set.
    btnApplyAssociations->setEnabled(bool(Associations.RegisterFileType) && bool(Associations.UnregisterFileType));
    // FAssociationRows is refreshed on every call, but the tree is rebuilt only when its row count
    // differs. So callers that need fresh ticks clear the tree first, as Apply does.
    if (vtAssociations->topLevelItemCount() == int(FAssociationRows.size()))
        return;     // the rows shown keep their state
    const QSignalBlocker quiet(vtAssociations);
    vtAssociations->clear();
    for (const TAssociations& row : FAssociationRows) {
        auto* item = new QTreeWidgetItem(vtAssociations, {row.Extension, row.Description});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, row.Owner == kOwnerName ? Qt::Checked : Qt::Unchecked);
        item->setData(0, Qt::UserRole, row.Owner);
    }
}

void TfrmOptions::Button5Click()
{
    const QSignalBlocker quiet(vtAssociations);
    for (int i = 0; i < vtAssociations->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = vtAssociations->topLevelItem(i);
        item->setCheckState(0, Qt::Checked);
        item->setSelected(true);
        // "Pivora" differs from kOwnerName, so Apply treats every row as not yet registered to
        // this program and registers each ticked type, including ones already registered.
        item->setData(0, Qt::UserRole, QStringLiteral("Pivora"));     // so Apply registers every type
    }
}

void TfrmOptions::Button6Click()
{
    {
        // The unticking happens with signals blocked, so the itemChanged handler does not restore
        // owners. Each row keeps its stored owner, and Apply unregisters the types that were this
        // program's.
        const QSignalBlocker quiet(vtAssociations);
        for (int i = 0; i < vtAssociations->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = vtAssociations->topLevelItem(i);
            item->setSelected(false);
            item->setCheckState(0, Qt::Unchecked);
        }
    }
    FillAssociations();
}

void TfrmOptions::btnApplyAssociationsClick()
{
    // Without both callbacks, Apply does nothing; the button is disabled in that case anyway.
    if (!Associations.RegisterFileType || !Associations.UnregisterFileType)
        return;
    // The first failure ends the batch with its message; what was applied before it stays, and the
    // page shows the real state again either way.
    plat::guarded([this] {
        // Each type is acted on once, at its first row that needs a change. Without TypeOf, each
        // extension counts as its own type.
        QSet<QString> typesDone;
        for (int i = 0; i < vtAssociations->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = vtAssociations->topLevelItem(i);
            const QString ext = item->text(0);
            const QString type = Associations.TypeOf ? Associations.TypeOf(ext) : ext;
            if (typesDone.contains(type))
                continue;
            const bool ours = item->data(0, Qt::UserRole).toString() == kOwnerName;
            if (item->checkState(0) == Qt::Checked && !ours) {
                typesDone.insert(type);
                // For "JPG" this registers ".jpg" with the program id "Pivora.jpg" and the
                // description "Pivora JPG File".
                Associations.RegisterFileType(QLatin1Char('.') + ext.toLower(), QStringLiteral("Pivora.") + ext.toLower(),
                                              QStringLiteral("Pivora ") + ext.toUpper() + QStringLiteral(" File"), ProgramFile,
                                              kOwnerName, 0);
            } else if (item->checkState(0) != Qt::Checked && ours) {
                typesDone.insert(type);
                Associations.UnregisterFileType(QLatin1Char('.') + ext);
            }
        }
    });
    // The notification and the refresh run in separate guarded blocks, so they still happen after
    // a failed registration.
    plat::guarded([this] {
        if (Associations.NotifyAssociationsChanged)
            Associations.NotifyAssociationsChanged();
    });
    plat::guarded([this] {
        FillImageTypes();
        {
            const QSignalBlocker quiet(vtAssociations);
            // Clearing the tree makes FillAssociations rebuild every row from the registrations as
            // they are now.
            vtAssociations->clear();
        }
        FillAssociations();
    });
}

// ---------------------------------------------------------------------------------------------
// Creation, pages, OK / Cancel / Help

void TfrmOptions::ListCDDrives()
{
    // The kernel's list of optical drives ("drive name:\tsr1\tsr0").
    QFile info(QStringLiteral("/proc/sys/dev/cdrom/info"));
    // Without that file (no optical drive support), the combo gets no entries.
    if (!info.open(QIODevice::ReadOnly))
        return;
    auto* cbDefaultCD = findChild<QComboBox*>(QStringLiteral("cbDefaultCD"));
    for (const QByteArray& line : info.readAll().split('\n')) {
        if (!line.startsWith("drive name:"))
            continue;
        // mid(11) skips the eleven characters of "drive name:", and simplified turns the tabs into
        // single blanks. The names are added in reverse, so "sr1 sr0" gives /dev/sr0 first, then
        // /dev/sr1.
        const QList<QByteArray> names = line.mid(11).simplified().split(' ');
        for (auto it = names.rbegin(); it != names.rend(); ++it)
            if (!it->isEmpty())
                cbDefaultCD->addItem(QStringLiteral("/dev/") + QString::fromLatin1(*it));
    }
}

void TfrmOptions::FormCreate()
{
    // The image types are filled before anything else, and LoadSettings has its own guarded block,
    // so a failed load still leaves the drives, the preview and the news folders set up.
    FillImageTypes();
    const QString install = ReadInstallPath();
    NewsPage->SetInstallFolder(install);
    plat::guarded([this] { LoadSettings(); });
    // The caption of the main window's scan button follows whether its "scan on" item is checked.
    FMain->setItemCaption(QStringLiteral("btnScanning"), FMain->itemChecked(QStringLiteral("btnScanOn"))
                                                             ? QStringLiteral("Scan by File Contents")
                                                             : QStringLiteral("Scan by File Extension"));
    ListCDDrives();
    ThumbPreviewResize();
    // Without an install path, the news folders are not created.
    if (!install.isEmpty())
        for (const char* folder : {"news/parts", "news/attachments"})
            QDir().mkpath(install + QLatin1String(folder));
}

void TfrmOptions::FormShow()
{
    if (FPromptForAccount)
        plat::messageDlg(FirstAccountPromptText(), plat::DialogType::Information, plat::mbOK);
}

void TfrmOptions::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The preview is placed again on show, once the panel has its final size.
    ThumbPreviewResize();
    plat::guarded([this] { FormShow(); });
}

void TfrmOptions::SetActivePage(TPage page)
{
    pcMainPages->setCurrentIndex(page);
    const auto at = std::find(FTabPages.begin(), FTabPages.end(), page);
    if (at != FTabPages.end()) {
        // The tab follows the page with its signals blocked, so currentChanged does not call back
        // into this method. A page without a tab leaves the tab bar as it was.
        const QSignalBlocker quiet(pcMain);
        pcMain->setCurrentIndex(int(at - FTabPages.begin()));
    }
    // Showing the Associations page refills its rows (pcMainChange).
    pcMainChange();
}

TfrmOptions::TPage TfrmOptions::ActivePage() const
{
    return TPage(pcMainPages->currentIndex());
}

int TfrmOptions::VisibleTabIndex() const
{
    const auto at = std::find(FTabPages.begin(), FTabPages.end(), ActivePage());
    // A page without a tab gives -1.
    return at == FTabPages.end() ? -1 : int(at - FTabPages.begin());
}

int TfrmOptions::ShowPage(TPage page)
{
    SetActivePage(page);
    // The dialog opens modally on the given page; the result is exec's.
    return exec();
}

void TfrmOptions::pcMainChange()
{
    if (ActivePage() == tabAssociations)
        plat::guarded([this] { FillAssociations(); });
}

QString TfrmOptions::HelpTopic() const
{
    const int tab = VisibleTabIndex();
    // A page without a tab has no help topic, so Help does nothing there.
    return tab < 0 ? QString() : FTabTopics[size_t(tab)];
}

void TfrmOptions::LoadSettings()
{
    FSettings.LoadSettings();
}

void TfrmOptions::SaveSettings()
{
    FSettings.SaveSettings();
}

bool TfrmOptions::CheckFolders()
{
    struct Box { FolderBox* box; TPage page; };
    // The central cache folder is checked only when rgCacheStorage is set to Central Folder.
    const bool central = itemIndex(QStringLiteral("rgCacheStorage")) == 1;
    // The boxes are checked in this order. The first problem switches to that box's page, shows
    // the message, focuses the box and stops the check.
    for (const Box& b : {Box{central ? vecbCentralFolder : nullptr, tabThumbs}, Box{cbxWebImages, tabWeb},
                         Box{NewsPage->cbxNewsPartsFolder, tabNews}, Box{NewsPage->cbxNewsAttachmentsFolder, tabNews}}) {
        if (!b.box)
            continue;
        const QString problem = FolderBox::FolderProblem(b.box->path());
        if (problem.isEmpty())
            continue;
        SetActivePage(b.page);
        plat::messageDlg(problem, plat::DialogType::Warning, plat::mbOK);
        b.box->setFocus();
        return false;
    }
    return true;
}

void TfrmOptions::Button1Click()
{
    // plat::guarded reports whether the save ran without an exception; on a failure the dialog
    // stays open.
    if (CheckFolders() && plat::guarded([this] { SaveSettings(); }))
        accept();
}

void TfrmOptions::Button2Click()
{
    // LoadSettings runs before the dialog closes, even when it fails.
    plat::guarded([this] { LoadSettings(); });
    QDialog::reject();
}

void TfrmOptions::reject()
{
    // Escape and the window's close button take the Cancel path too.
    Button2Click();
}

void TfrmOptions::Button3Click()
{
    const QString topic = HelpTopic();
    if (topic.isEmpty())
        return;
    if (OnHelp) {
        OnHelp(topic);
        return;
    }
    // Without OnHelp, the page opens as help/<topic>.htm under the install path, for example
    // help/ThumbnailBrowser.htm from the Thumbnails tab.
    const QString page = ReadInstallPath() + QStringLiteral("help/") + topic + QStringLiteral(".htm");
    plat::guarded([&] { plat::openPath(page); });
}

// ---------------------------------------------------------------------------------------------
// The controls by name (loading and saving use them so)

QWidget* TfrmOptions::Control(const QString& name) const
{
    if (auto* w = findChild<QWidget*>(name))
        return w;
    // Every typed accessor below goes through Control, so a wrong name throws std::logic_error
    // naming the control.
    throw std::logic_error("no control named " + name.toStdString());
}

bool TfrmOptions::isChecked(const QString& box) const
{
    if (auto* b = qobject_cast<QAbstractButton*>(Control(box)))
        return b->isChecked();
    throw std::logic_error("not a check box: " + box.toStdString());
}

void TfrmOptions::setChecked(const QString& box, bool checked)
{
    if (auto* b = qobject_cast<QAbstractButton*>(Control(box))) {
        // A QSignalBlocker given nullptr blocks nothing, so the button's signals are blocked only
        // while FQuiet is set.
        const QSignalBlocker quiet(FQuiet ? b : nullptr);
        return b->setChecked(checked);
    }
    throw std::logic_error("not a check box: " + box.toStdString());
}

int TfrmOptions::itemIndex(const QString& control) const
{
    QWidget* w = Control(control);
    if (auto* r = qobject_cast<RadioGroup*>(w))
        return r->itemIndex();
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentIndex();
    throw std::logic_error("not a choice: " + control.toStdString());
}

void TfrmOptions::setItemIndex(const QString& control, int index)
{
    QWidget* w = Control(control);
    const QSignalBlocker quiet(FQuiet ? w : nullptr);
    if (auto* r = qobject_cast<RadioGroup*>(w))
        return r->setItemIndex(index);
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->setCurrentIndex(index >= 0 && index < c->count() ? index : -1);
    throw std::logic_error("not a choice: " + control.toStdString());
}

QString TfrmOptions::text(const QString& control) const
{
    QWidget* w = Control(control);
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* f = qobject_cast<FolderBox*>(w))
        return f->path();
    throw std::logic_error("not an edit box: " + control.toStdString());
}

void TfrmOptions::setText(const QString& control, const QString& text)
{
    QWidget* w = Control(control);
    const QSignalBlocker quiet(FQuiet ? w : nullptr);
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->setText(text);
    if (auto* f = qobject_cast<FolderBox*>(w))
        return f->setPath(text);
    throw std::logic_error("not an edit box: " + control.toStdString());
}

int TfrmOptions::position(const QString& bar) const
{
    if (auto* s = qobject_cast<QSlider*>(Control(bar)))
        return s->value();
    throw std::logic_error("not a gauge bar: " + bar.toStdString());
}

void TfrmOptions::setPosition(const QString& bar, int position)
{
    if (auto* s = qobject_cast<QSlider*>(Control(bar)))
        return s->setValue(position);
    throw std::logic_error("not a gauge bar: " + bar.toStdString());
}

void TfrmOptions::setEnabled(const QString& control, bool enabled)
{
    Control(control)->setEnabled(enabled);
}

void TfrmOptions::setCaption(const QString& control, const QString& caption)
{
    QWidget* w = Control(control);
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->setText(caption);
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->setText(caption);
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->setTitle(caption);
    // A control that is not a label, button or group box gets the caption as its window title.
    w->setWindowTitle(caption);
}

QStringList TfrmOptions::newsServerItems() const
{
    QStringList names;
    // The names come in list order, which InsertListName keeps sorted.
    for (int i = 0; i < NewsPage->lbNewsServers->count(); ++i)
        names << NewsPage->lbNewsServers->item(i)->text();
    return names;
}

void TfrmOptions::addNewsServerItem(const QString& name)
{
    NewsPage->InsertListName(name);
}

void TfrmOptions::selectNewsServerItem(const QString& name)
{
    QListWidget* list = NewsPage->lbNewsServers;
    // The selection is cleared first, so a name that is not listed leaves nothing selected. The
    // match is exact and case-sensitive, and the account is not loaded into the controls here.
    list->clearSelection();
    list->setCurrentItem(nullptr);
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == name) {
            list->setCurrentRow(i);
            list->item(i)->setSelected(true);
            return;
        }
}

QString TfrmOptions::selectedNewsServerItem() const
{
    const QListWidgetItem* item = NewsPage->lbNewsServers->currentItem();
    // A current item that is not selected counts as no selection and gives an empty string.
    return item && item->isSelected() ? item->text() : QString();
}
