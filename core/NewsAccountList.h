#pragma once
// The accounts list (the main window's FNewsAccounts): sorted by name without regard to case, one
// account per name, owning its accounts.
#include "core/NewsConf.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class NewsAccountList {
public:
    // Adds the account under name; false (and the account is dropped) when the name is there already.
    bool add(const QString& name, std::unique_ptr<TNewsConf> account);
    TNewsConf* find(const QString& name) const;
    bool remove(const QString& name);
    void clear() { m_entries.clear(); }
    int count() const { return int(m_entries.size()); }
    QStringList names() const;
    const QString& nameAt(int i) const { return m_entries[size_t(i)].name; }
    TNewsConf& at(int i) const { return *m_entries[size_t(i)].account; }

private:
    struct Entry {
        QString name;
        std::unique_ptr<TNewsConf> account;
    };
    std::vector<Entry>::const_iterator lowerBound(const QString& name) const;
    std::vector<Entry> m_entries;
};
