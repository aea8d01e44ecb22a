#pragma once
// The preferences dialog. Created once at start-up, third among the windows, it loads every
// preference at once (into the record PivoraOptions, itself, the main window and the update
// question) and then lives hidden until the program ends. Besides editing the preferences it is their
// live store: many of its controls act on the main window at once, before OK, and every control of a
// value the record holds writes its changes through to the record. Other windows never touch these
// controls: they read and change the record, and call PivoraOptionsChanged so the controls show it.
//
// OK saves everything (SaveSettings reloads) and hides the dialog only when the save went through;
// a refused save (letters in a port box, a folder that cannot be used) shows its message and leaves
// the dialog open with nothing written. Cancel (also Escape and the window's close button) loads the
// stored values back and hides the dialog.
//
// Setting a check box, radio group, gauge bar, edit box or folder box from code runs its handler as
// the user's change would; setting a drop-down list by index runs none.
#include "core/MainSettingsTarget.h"
#include "core/OptionsControls.h"
#include "core/OptionsSettings.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class FolderBox;
class NewsAccountsPage;
class QCheckBox;
class QComboBox;
class QFontDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QStackedWidget;
class QTabBar;
class QTreeWidget;
class RadioGroup;

// One row of the Associations page.
struct TAssociations {
    QString Extension;     // upper case, without the dot ("BMP")
    QString Owner;         // "Pivora Media Viewer" when this program opens the extension, else empty
    QString Description;
};

// What the Associations page needs of the desktop's file associations. Without it the page lists
// the types but cannot apply (its Apply button stays disabled).
struct FileAssociationBackend {
    // Reads the desktop's associations once; what it gives back answers IsFileTypeRegistered
    // (".bmp") for the rows of one fill over that reading.
    std::function<std::function<bool(const QString& ext)>()> ReadRegistrations;
    std::function<void(const QString& ext, const QString& progId, const QString& description,
                       const QString& program, const QString& displayName, int iconIndex)> RegisterFileType;
    std::function<void(const QString& ext)> UnregisterFileType;
    std::function<void()> NotifyAssociationsChanged;
    // The type an extension ("BMP") belongs to: extensions of one type tick together and are applied
    // once. Unset: every extension is a type of its own.
    std::function<QString(const QString& ext)> TypeOf;
};

class TfrmOptions : public QDialog, public IOptionsControls {
    Q_OBJECT
public:
    // main: the main window's side of the preferences; nullptr keeps it in the dialog (see
    // DetachedMainSettings) until a main window takes it.
    explicit TfrmOptions(IMainSettingsTarget* main = nullptr, QWidget* owner = nullptr, OptionsEnvironment env = {});
    ~TfrmOptions() override;

    // The pages in their order; tabUpdate, tabPublish and tabMultimedia have no visible tab.
    enum TPage { tabfile, tabEmail, tabImage, tabUpdate, tabPublish, tabAssociations, tabMultimedia,
                 tabThumbs, tabNews, tabZip, tabWeb, PageCount };
    // The page the dialog shows; any page, also one of a hidden tab.
    void SetActivePage(TPage page);
    TPage ActivePage() const;
    // Other windows open the dialog on a page: sets the page, shows the dialog modally, returns
    // the result (Accepted after OK).
    int ShowPage(TPage page);
    // The visible tab's number (0 Files .. 7 Web), -1 while a hidden tab's page is shown.
    int VisibleTabIndex() const;

    void LoadSettings();
    void SaveSettings();
    bool Loading() const { return FSettings.Loading(); }

    // OK: checks the folder boxes, saves inside plat::guarded and hides only after a save that went
    // through. Cancel: reloads and hides.
    void Button1Click();
    void Button2Click();
    void Button3Click();

    // Help: the topic of the visible tab ("Files", ..., "Web2"); empty for a hidden tab's page.
    QString HelpTopic() const;
    std::function<void(const QString& topic)> OnHelp;
    // The viewer's part of "Scale Image to viewport": the viewer scale back to 1.0 when scaling, and
    // the displayed file (if any) displayed again; true when a file was displayed again.
    std::function<bool(bool scale)> OnViewerScale;
    FileAssociationBackend Associations;
    // The program the Associations page registers (the running program file).
    QString ProgramFile;

    // Set by the newsgroup window while it opens the dialog for a first account.
    bool FPromptForAccount = false;

    // IOptionsControls, by objectName.
    bool isChecked(const QString& box) const override;
    void setChecked(const QString& box, bool checked) override;
    int itemIndex(const QString& control) const override;
    void setItemIndex(const QString& control, int index) override;
    QString text(const QString& control) const override;
    void setText(const QString& control, const QString& text) override;
    int position(const QString& bar) const override;
    void setPosition(const QString& bar, int position) override;
    void setEnabled(const QString& control, bool enabled) override;
    void setCaption(const QString& control, const QString& caption) override;
    QStringList newsServerItems() const override;
    void addNewsServerItem(const QString& name) override;
    void selectNewsServerItem(const QString& name) override;
    QString selectedNewsServerItem() const override;

    IMainSettingsTarget& MainTarget() { return *FMain; }
    const std::vector<TAssociations>& AssociationRows() const { return FAssociationRows; }
    const QStringList& ImageTypes() const { return FImageTypes; }
    QFontDialog* FileListFont();

    // Controls the dialog's pages and handlers share (and the tests drive).
    QTabBar* pcMain;
    QStackedWidget* pcMainPages;
    QCheckBox* cbScaleImage;
    RadioGroup* RadioGroup2;
    RadioGroup* RadioGroup3;
    RadioGroup* RadioGroup4;
    QCheckBox* cbxSFX;
    FolderBox* vecbCentralFolder;
    FolderBox* cbxWebImages;
    QCheckBox* cbSaveToDisk;
    QCheckBox* cbLoadFromDisk;
    NewsAccountsPage* NewsPage;

    // The 42 image types, "extension description", as the page lists them.
    static const QStringList& ImageTypeLines();

public slots:
    void pcMainChange();
    void FillAssociations();
    void btnApplyAssociationsClick();
    void Button5Click();
    void Button6Click();
    void btnFontClick();
    void btnBrowseEditorClick();

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    QWidget* BuildFilesPage();
    QWidget* BuildEmailPage();
    QWidget* BuildImagePage();
    QWidget* BuildUpdatePage();
    QWidget* BuildAssociationsPage();
    QWidget* BuildMultimediaPage();
    QWidget* BuildThumbsPage();
    QWidget* BuildZipPage();
    QWidget* BuildWebPage();
    void ConnectHandlers();
    void FormCreate();
    void FormShow();

    void ListOptionsChange(const std::function<void(ThumbListOptions&)>& change);
    void cbScaleImageClick();
    void ThumbPreviewResize();
    void FolderPathChange();
    void FileListFontApply();
    void FillImageTypes();
    void ListCDDrives();
    bool CheckFolders();
    QWidget* Control(const QString& name) const;

    std::unique_ptr<IMainSettingsTarget> FOwnMain;
    IMainSettingsTarget* FMain;
    OptionsSettings FSettings;
    QStringList FImageTypes;
    std::vector<TAssociations> FAssociationRows;
    QTreeWidget* vtAssociations = nullptr;
    QPushButton* btnApplyAssociations = nullptr;
    QLabel* pnlThumbSize = nullptr;
    QWidget* Panel2 = nullptr;
    QFontDialog* FFileListFont = nullptr;
    std::vector<QString> FTabTopics;
    std::vector<TPage> FTabPages;
    bool FQuiet = false;   // the setters above run no handlers while the controls show the record
};

extern TfrmOptions* frmOptions;
