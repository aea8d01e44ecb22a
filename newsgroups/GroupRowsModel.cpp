/*
 * Holds the newsgroup names and one check flag per name for a Qt view, and matches names against a
 * wanted list ignoring case. SetRows replaces names and flags together inside a model reset, so
 * FNames and FChecked always have the same length. Marks is a static function that only reads its
 * arguments; MarkNames applies its result by setting flags, never clearing them. setData lets
 * OnChecking see a user's tick before the flag is stored.
 */
#include "newsgroups/GroupRowsModel.h"

#include <QSet>

void GroupRowsModel::SetRows(const QStringList& Names, bool Checked)
{
    beginResetModel();
    FNames = Names;
    // Every row gets the same flag: three names with Checked true give {true, true, true}.
    FChecked.assign(static_cast<std::size_t>(Names.size()), Checked);
    endResetModel();
}

void GroupRowsModel::SetRows(const QStringList& Names, std::vector<bool> Checked)
{
    // The vector is resized before the reset: a shorter one is padded with false and a longer one
    // is cut, which keeps one flag per name.
    Checked.resize(static_cast<std::size_t>(Names.size()));
    beginResetModel();
    FNames = Names;
    FChecked = std::move(Checked);
    endResetModel();
}

std::vector<bool> GroupRowsModel::Marks(const QStringList& Rows, const QStringList& Names)
{
    // All false to start; an empty Names list returns them as they are, without building the set.
    std::vector<bool> marks(static_cast<std::size_t>(Rows.size()));
    if (Names.isEmpty())
        return marks;
    QSet<QString> wanted;
    // The wanted names are case-folded once, so each row only needs its own folded form to be
    // looked up.
    for (const QString& n : Names)
        wanted.insert(n.toCaseFolded());
    // An ASCII name folds to its lower case: it is folded into one reused string, where folding
    // each of 10^5 names anew would cost an allocation a name.
    QString key;
    for (qsizetype i = 0; i < Rows.size(); ++i) {
        const QString& name = Rows[i];
        // The row is scanned for any code unit at or above 0x80; only a pure ASCII name takes the
        // fast path.
        const char16_t* c = reinterpret_cast<const char16_t*>(name.utf16());
        bool ascii = true;
        for (qsizetype j = 0; j < name.size() && ascii; ++j)
            ascii = c[j] < 0x80;
        if (ascii) {
            key.resize(name.size());
            QChar* out = key.data();
            for (qsizetype j = 0; j < name.size(); ++j)
                out[j] = QChar(c[j] >= u'A' && c[j] <= u'Z' ? char16_t(c[j] + 32) : c[j]);
            marks[static_cast<std::size_t>(i)] = wanted.contains(key);
        } else {
            // Any other name goes through the full fold, with a new string each time.
            marks[static_cast<std::size_t>(i)] = wanted.contains(name.toCaseFolded());
        }
    }
    return marks;
}

void GroupRowsModel::MarkNames(const QStringList& Names)
{
    // With no rows or no names there is nothing to tick, and no dataChanged is sent.
    if (FNames.isEmpty() || Names.isEmpty())
        return;
    const std::vector<bool> marks = Marks(FNames, Names);
    // Flags are only set: a row that is already ticked but not in Names stays ticked.
    for (std::size_t i = 0; i < marks.size(); ++i)
        if (marks[i])
            FChecked[i] = true;
    // One signal covers all rows instead of one signal per changed row.
    emit dataChanged(index(0, 0), index(static_cast<int>(FNames.size()) - 1, 0), {Qt::CheckStateRole});
}

int GroupRowsModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: only the root has rows.
    return parent.isValid() ? 0 : static_cast<int>(FNames.size());
}

int GroupRowsModel::columnCount(const QModelIndex& parent) const
{
    // Two columns, though data fills only column 0.
    return parent.isValid() ? 0 : 2;
}

QVariant GroupRowsModel::data(const QModelIndex& index, int role) const
{
    // Column 1 and rows past the end give an empty variant.
    if (!index.isValid() || index.row() >= FNames.size() || index.column() != 0)
        return {};
    if (role == Qt::DisplayRole)
        return FNames[index.row()];
    if (role == Qt::CheckStateRole)
        return FChecked[static_cast<std::size_t>(index.row())] ? Qt::Checked : Qt::Unchecked;
    return {};
}

bool GroupRowsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Only check-state edits of column 0 are accepted; anything else returns false and leaves the
    // view's state as it was.
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != 0 || index.row() >= FNames.size())
        return false;
    // Any value other than Qt::Checked, including PartiallyChecked, counts as unticked.
    const bool checked = value.toInt() == Qt::Checked;
    if (OnChecking)
        OnChecking(index.row(), checked);
    // The row is checked again after the callback, which may have changed the rows; a row that is
    // gone by then is not written.
    if (index.row() < FNames.size())
        FChecked[static_cast<std::size_t>(index.row())] = checked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags GroupRowsModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Only column 0 gets a check box.
    if (index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant GroupRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // Every section other than 0 is labelled "Total Articles".
    return section == 0 ? QStringLiteral("Newsgroup") : QStringLiteral("Total Articles");
}
