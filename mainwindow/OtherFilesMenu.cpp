/*
 * Builds the "Other..." tool button and its checkable items on the thumbnail bar's toolbar, and
 * turns each toggle into changes of the preferences. A document-type item adds or removes its
 * extension through TMainSettings and swaps its icon for a check mark. The show-all item asks a
 * yes/no question, stores the answer and recaptions itself. Every handler ends in SaveAndFill,
 * which saves the preferences and refills the list when a folder is set. FActions keys each action
 * by its object name, and Action looks the items up by that name.
 */
#include "mainwindow/OtherFilesMenu.h"

#include "core/VuxIvGlobals.h"
#include "mainwindow/MainSettings.h"
#include "mainwindow/ThumbList.h"
#include "platform/dialogs/Dialogs.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

namespace {

// One row per document item: the action's object name and its menu caption, with the extension to
// switch and the file name used for the icon lookup.
struct TDocumentType {
    const char* item;
    const char* caption;
    const char* extension;   // as the known extensions hold it
    const char* sample;      // a name whose icon is the type's icon
};
const TDocumentType kDocumentTypes[] = {
    {"mnuPDF", "PDF (Adobe)", ".PDF", "test.pdf"},
    {"mnuDOC", "DOC (MS Word)", ".DOC", "test.doc"},
    {"mnuXLS", "XLS (Excel)", ".XLS", "test.xls"},
};

const char* const kShowAllFiles = "mnuShowAllFiles";
const char* const kShowAllCaption = "Show all files...";
const char* const kOpenAnyCaption = "Show all files and attempt to display";
const char* const kDoNotOpenCaption = "Show all files and do not display";

// Linear search by object name; any other name, mnuShowAllFiles included, gives null, so
// DocumentTypeClick ignores it.
const TDocumentType* documentType(const QString& item)
{
    for (const TDocumentType& t : kDocumentTypes)
        if (item == QLatin1String(t.item))
            return &t;
    return nullptr;
}

} // namespace

// The object is parented to Bar, the button to the bar, the menu to the button and each action to
// the menu, so Qt's parent chain owns all of them.
TOtherFilesMenu::TOtherFilesMenu(IOtherFilesMenuHost* Main, QToolBar* Bar)
    : QObject(Bar)
    , FMain(Main)
{
    setObjectName(QStringLiteral("OtherFilesMenu"));
    FButton = new QToolButton(Bar);
    FButton->setObjectName(QStringLiteral("btnOtherFiles"));
    FButton->setText(QStringLiteral("Other..."));
    FButton->setToolTip(QStringLiteral("Use this menu to select additional file types to view"));
    FButton->setPopupMode(QToolButton::InstantPopup);
    FButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* menu = new QMenu(FButton);
    menu->setObjectName(QStringLiteral("mnuOtherFiles"));
    FButton->setMenu(menu);

    // Each action is checkable and is stored in FActions under its object name; a repeated name
    // would replace the earlier map entry.
    const auto addItem = [&](const char* name, const char* caption) {
        auto* a = new QAction(QString::fromLatin1(caption), menu);
        a->setObjectName(QString::fromLatin1(name));
        a->setCheckable(true);
        menu->addAction(a);
        FActions[a->objectName()] = a;
        return a;
    };
    for (const TDocumentType& t : kDocumentTypes) {
        QAction* a = addItem(t.item, t.caption);
        // Unticked, a type shows its own icon (the settings cannot do this yet: they are made after
        // the bar).
        TMainSettings::ShowIconForFile(a, FMain->SmallImages(), QString::fromLatin1(t.sample));
        // The object name is captured by value, and the type is looked up by that name at click
        // time.
        connect(a, &QAction::triggered, this, [this, item = a->objectName()] {
            plat::guarded([&] { DocumentTypeClick(item); });
        });
    }
    menu->addSeparator();
    QAction* all = addItem(kShowAllFiles, kShowAllCaption);
    connect(all, &QAction::triggered, this, [this] { plat::guarded([this] { ShowAllFilesClick(); }); });
    Bar->addWidget(FButton);
}

QAction* TOtherFilesMenu::Action(const QString& Name) const
{
    const auto it = FActions.find(Name);
    return it == FActions.end() ? nullptr : it->second;
}

// Qt has already toggled the item, so itemChecked gives the new state. Ticked: the image is set to
// -1 so the check mark shows, and the extension is added unless already known. Unticked: the
// sample file's icon comes back and the extension is removed.
void TOtherFilesMenu::DocumentTypeClick(const QString& Item)
{
    const TDocumentType* type = documentType(Item);
    if (!type)
        return;
    TMainSettings* settings = FMain->Settings();
    const QString ext = QString::fromLatin1(type->extension);
    if (settings->itemChecked(Item)) {
        settings->setItemImage(Item, -1);
        if (!settings->isKnownExtension(ext))
            settings->addKnownExtension(ext);
    } else {
        settings->setItemIconForFile(Item, QString::fromLatin1(type->sample));
        settings->removeKnownExtension(ext);
    }
    SaveAndFill();
}

// Runs after the toggle as well. Ticking asks the question: Yes stores OpenAnyFile true with the
// "attempt to display" caption, No stores false with "do not display".
void TOtherFilesMenu::ShowAllFilesClick()
{
    TMainSettings* settings = FMain->Settings();
    const QString item = QString::fromLatin1(kShowAllFiles);
    // An exception from the dialog, the settings or the refill lands in the catch, which restores
    // the unticked state before rethrowing.
    try {
        if (settings->itemChecked(item)) {
            const bool open = plat::messageDlg(QStringLiteral("Do you want Pivora to try and open any non-image/media file listed?"),
                                               plat::DialogType::Confirmation, plat::mbYesNo) == plat::ModalResult::Yes;
            settings->setOpenAnyFile(open);
            settings->setItemCaption(item, QString::fromLatin1(open ? kOpenAnyCaption : kDoNotOpenCaption));
            SetShowAll(true);
        } else {
            SetShowAll(false);
            settings->setItemCaption(item, QString::fromLatin1(kShowAllCaption));
        }
        SaveAndFill();
    } catch (...) {
        // The list goes back to its filter, and the item with it: an item left ticked over a
        // filtered list would be saved as "show all" and claim what the list does not do.
        SetShowAll(false);
        settings->setItemChecked(item, false);
        settings->setItemCaption(item, QString::fromLatin1(kShowAllCaption));
        throw;
    }
}

void TOtherFilesMenu::SetShowAll(bool On)
{
    FMain->Settings()->setListShowsAllFiles(On);
}

// The save comes first; the refill is skipped while the model has no folder.
void TOtherFilesMenu::SaveAndFill()
{
    FMain->SaveSettingsWhenLoaded();
    TThumbModel* model = FMain->lvThumbs()->Model();
    if (!model->Folder().isEmpty())
        model->Fill();
}
