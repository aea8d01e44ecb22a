/*
 * Keeps the favourites box's entries free of duplicates and in case-blind order: AddEntry looks an
 * entry up through entryKey and inserts it after every entry that sorts at or before it. Loading
 * from the registry adds each stored text through AddEntry, so stored order does not matter;
 * saving replaces the whole key with the box's rows in order. The Delete key removes the current
 * entry, except "*Clear List*".
 */
#include "mainwindow/FavoritesBox.h"

#include "mainwindow/FolderTree.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/registry/Registry.h"

#include <QAbstractItemView>
#include <QKeyEvent>

const QString TFavoritesBox::ClearListEntry = QStringLiteral("*Clear List*");
const QString TFavoritesBox::FavoritesKey = QStringLiteral("Software\\Pivora\\Favorites");

namespace {

// Folder paths are the same folder only when equal after cleaning; other texts compare as they are.
QString entryKey(const QString& text)
{
    // The lookup is case-sensitive while the order is not, so two paths differing only in case are
    // both kept.
    return text.startsWith(QLatin1Char('/')) ? TFolderTree::CleanFolderPath(text) : text;
}

} // namespace

TFavoritesBox::TFavoritesBox(QWidget* parent)
    : QComboBox(parent)
{
    setObjectName(QStringLiteral("cobFavorites"));
    setEditable(false);
    setToolTip(QStringLiteral("Press DEL to remove items"));
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(20);
}

int TFavoritesBox::FindEntry(const QString& Text) const
{
    const QString key = entryKey(Text);
    for (int i = 0; i < count(); ++i)
        if (entryKey(itemText(i)) == key)
            return i;
    return -1;
}

int TFavoritesBox::AddEntry(const QString& Text)
{
    const int found = FindEntry(Text);
    if (found >= 0)
        return found;
    // A path is stored in its cleaned form, so later lookups match it directly.
    const QString text = entryKey(Text);
    int row = 0;
    // The box holds "/a" and "/c"; adding "/B": "/a" compares at or before it, "/c" after, so it
    // goes in at row 1. A text equal to entries apart from case goes after them.
    while (row < count() && QString::compare(itemText(row), text, Qt::CaseInsensitive) <= 0)
        ++row;
    insertItem(row, text);
    return row;
}

void TFavoritesBox::SelectFolder(const QString& Folder)
{
    if (Folder.isEmpty())
        return;
    setCurrentIndex(AddEntry(Folder));
}

void TFavoritesBox::RemoveEntry(const QString& Text)
{
    const int i = FindEntry(Text);
    if (i >= 0)
        removeItem(i);
}

void TFavoritesBox::EnsureClearListEntry()
{
    if (FindEntry(ClearListEntry) < 0)
        insertItem(0, ClearListEntry);
}

QStringList TFavoritesBox::Entries() const
{
    QStringList list;
    for (int i = 0; i < count(); ++i)
        list << itemText(i);
    return list;
}

void TFavoritesBox::LoadFavorites()
{
    try {
        plat::Registry reg;
        // A missing or unreadable key leaves the box as it is.
        if (!reg.openKeyReadOnly(FavoritesKey))
            return;
        for (const QString& name : reg.valueNames()) {
            const std::optional<QString> value = reg.stringValue(name);
            if (!value)
                break;   // the first value that is not text ends the loading
            // Empty values are skipped; texts already in the box are not added twice.
            if (!value->isEmpty())
                AddEntry(*value);
        }
    } catch (const std::exception&) {
        // A damaged registry leaves the box as far as it was read.
    }
}

void TFavoritesBox::SaveFavorites() const
{
    try {
        plat::Registry reg;
        // The key is deleted first so that values from a longer earlier list (Fav7 when the box
        // now holds five) do not survive the save.
        if (reg.keyExists(FavoritesKey))
            reg.deleteKey(FavoritesKey);
        if (!reg.openKey(FavoritesKey, true))
            return;
        // Names follow the row, so "*Clear List*" in row 0 is stored as Fav0 with the rest.
        for (int i = 0; i < count(); ++i)
            reg.writeString(QStringLiteral("Fav%1").arg(i), itemText(i));
    } catch (const std::exception&) {
        // Errors while saving are ignored; the old file stays whole.
    }
}

void TFavoritesBox::DeleteCurrentEntry()
{
    const int i = currentIndex();
    if (i < 0)
        return;
    // "*Clear List*" cannot be removed this way; the user is told and the box is left unchanged.
    if (itemText(i) == ClearListEntry) {
        plat::showMessage(QStringLiteral("That item cannot be deleted"));
        return;
    }
    removeItem(i);
}

void TFavoritesBox::keyReleaseEvent(QKeyEvent* event)
{
    // Auto-repeated releases are ignored, so holding Delete removes one entry, not several.
    if (event->key() == Qt::Key_Delete && !event->isAutoRepeat()) {
        plat::guarded([this] { DeleteCurrentEntry(); });
        event->accept();
        return;
    }
    QComboBox::keyReleaseEvent(event);
}

void TFavoritesBox::showPopup()
{
    int widest = 0;
    const QFontMetrics fm(font());
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, fm.horizontalAdvance(itemText(i)));
    // The list is widened to the widest text plus 25 pixels: a widest entry of 300 pixels gives a
    // list at least 325 wide.
    view()->setMinimumWidth(widest + 25);
    QComboBox::showPopup();
}
