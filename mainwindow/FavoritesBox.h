#pragma once
// The favourite folders box (`cobFavorites`): a drop-down list of every folder shown, sorted without
// regard to case, with "*Clear List*" first, stored in the registry under
// "Software\Pivora\Favorites" as Fav0, Fav1, ... in the box's order. What choosing an entry does is
// up to the owner (activated); the Delete key and the drop-down width are handled here.
#include <QComboBox>

class TFavoritesBox : public QComboBox {
    Q_OBJECT
public:
    explicit TFavoritesBox(QWidget* parent = nullptr);

    static const QString ClearListEntry;   // "*Clear List*"
    static const QString FavoritesKey;

    // The index of the entry equal to Text (folder paths compare exactly, after cleaning), or -1.
    int FindEntry(const QString& Text) const;
    // Adds Text in sorted order unless the box holds it; the entry's index.
    int AddEntry(const QString& Text);
    // The folder shown: added when missing and made the current entry (activated is not raised).
    void SelectFolder(const QString& Folder);
    void RemoveEntry(const QString& Text);
    // Inserts "*Clear List*" at the top when the box lacks it.
    void EnsureClearListEntry();
    QStringList Entries() const;

    void LoadFavorites();
    void SaveFavorites() const;

    // The Delete key's release (cobFavoritesKeyUp): removes the current entry.
    void DeleteCurrentEntry();

    void showPopup() override;

protected:
    void keyReleaseEvent(QKeyEvent* event) override;
};
