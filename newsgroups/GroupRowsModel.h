#pragma once
// The rows of the newsgroup window's tree: a name and a check box each, in the order given.
// Column 0 "Newsgroup" shows the name; column 1 "Total Articles" shows nothing.
#include <QAbstractTableModel>
#include <QStringList>

#include <functional>
#include <vector>

struct TNewsGroups {
    QString Name;
    bool Checked = false;
};

class GroupRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Called before a row's check state changes by the user; the model then stores it.
    std::function<void(int Row, bool Checked)> OnChecking;

    void SetRows(std::vector<TNewsGroups> Rows);
    void Clear() { SetRows({}); }
    const std::vector<TNewsGroups>& Rows() const { return FRows; }
    // Ticks every row whose name is in Names (equal ignoring case).
    void MarkNames(const QStringList& Names);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<TNewsGroups> FRows;
};
