#pragma once
// The rows of the newsgroup window's tree: a name and a check box each, in the order given.
// Column 0 "Newsgroup" shows the name; column 1 "Total Articles" shows nothing. The names are held
// as the caller's list (shared, not copied), so a full view of 10^5 groups is made at once.
#include <QAbstractTableModel>
#include <QStringList>

#include <functional>
#include <vector>

class GroupRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Called before a row's check state changes by the user; the model then stores it.
    std::function<void(int Row, bool Checked)> OnChecking;

    void SetRows(const QStringList& Names, bool Checked = false);
    // Checked holds one flag a name.
    void SetRows(const QStringList& Names, std::vector<bool> Checked);
    void Clear() { SetRows({}); }
    QString Name(int Row) const { return FNames.at(Row); }
    bool Checked(int Row) const { return FChecked.at(static_cast<std::size_t>(Row)); }
    // Ticks every row whose name is in Names (equal ignoring case).
    void MarkNames(const QStringList& Names);
    // Which of Rows are in Names (equal ignoring case); used from any thread.
    static std::vector<bool> Marks(const QStringList& Rows, const QStringList& Names);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QStringList FNames;
    std::vector<bool> FChecked;
};
