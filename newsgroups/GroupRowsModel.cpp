#include "newsgroups/GroupRowsModel.h"

#include <QSet>

void GroupRowsModel::SetRows(const QStringList& Names, bool Checked)
{
    beginResetModel();
    FNames = Names;
    FChecked.assign(static_cast<std::size_t>(Names.size()), Checked);
    endResetModel();
}

void GroupRowsModel::MarkNames(const QStringList& Names)
{
    if (FNames.isEmpty() || Names.isEmpty())
        return;
    QSet<QString> wanted;
    for (const QString& n : Names)
        wanted.insert(n.toCaseFolded());
    for (qsizetype i = 0; i < FNames.size(); ++i)
        if (wanted.contains(FNames[i].toCaseFolded()))
            FChecked[static_cast<std::size_t>(i)] = true;
    emit dataChanged(index(0, 0), index(static_cast<int>(FNames.size()) - 1, 0), {Qt::CheckStateRole});
}

int GroupRowsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(FNames.size());
}

int GroupRowsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant GroupRowsModel::data(const QModelIndex& index, int role) const
{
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
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != 0 || index.row() >= FNames.size())
        return false;
    const bool checked = value.toInt() == Qt::Checked;
    if (OnChecking)
        OnChecking(index.row(), checked);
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
