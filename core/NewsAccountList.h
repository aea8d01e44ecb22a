#pragma once
// The accounts by server name, sorted without regard to case; a second account under an existing
// name is refused. The list owns its accounts.
#include "core/NewsConf.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class NewsAccountList {
public:
    int Count() const { return int(m_items.size()); }
    const QString& Name(int index) const { return m_items.at(index).name; }
    TNewsConf& Account(int index) const { return *m_items.at(index).account; }
    QStringList Names() const;

    // Binary search: true when found (index = the entry), else index = where the name would go.
    bool Find(const QString& name, int& index) const;
    TNewsConf* FindAccount(const QString& name) const;
    // Files the account under name; false (and the account is freed) when the name exists already.
    bool Add(const QString& name, std::unique_ptr<TNewsConf> account);
    void Delete(int index);
    void Clear() { m_items.clear(); }

    // The one order of the list, used for sorting and finding: ordinal after upper-casing ASCII.
    static int Compare(const QString& a, const QString& b);

private:
    struct Item {
        QString name;
        std::unique_ptr<TNewsConf> account;
    };
    std::vector<Item> m_items;
};
