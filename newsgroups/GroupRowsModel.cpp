#include "newsgroups/GroupRowsModel.h"

#include <QSet>

void GroupRowsModel::SetRows(std::vector<TNewsGroups> Rows)
{
    beginResetModel();
    FRows = std::move(Rows);
    endResetModel();
}

void GroupRowsModel::MarkNames(const QStringList& Names)
{
    if (FRows.empty() || Names.isEmpty())
        return;
    QSet<QString> wanted;
    for (const QString& n : Names)
        wanted.insert(n.toCaseFolded());
    for (TNewsGroups& r : FRows)
        if (wanted.contains(r.Name.toCaseFolded()))
            r.Checked = true;
    emit dataChanged(index(0, 0), index(static_cast<int>(FRows.size()) - 1, 0), {Qt::CheckStateRole});
}

int GroupRowsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int GroupRowsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant GroupRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(FRows.size()) || index.column() != 0)
        return {};
    const TNewsGroups& r = FRows[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole)
        return r.Name;
    if (role == Qt::CheckStateRole)
        return r.Checked ? Qt::Checked : Qt::Unchecked;
    return {};
}

bool GroupRowsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != 0
        || index.row() >= static_cast<int>(FRows.size()))
        return false;
    const bool checked = value.toInt() == Qt::Checked;
    if (OnChecking)
        OnChecking(index.row(), checked);
    if (index.row() < static_cast<int>(FRows.size()))
        FRows[static_cast<std::size_t>(index.row())].Checked = checked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags GroupRowsModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant GroupRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == 0 ? QStringLiteral("Newsgroup") : QStringLiteral("Total Articles");
}
