/*
 * Keeps the accounts in a vector sorted by Compare, so Find can binary-search and Add can insert
 * at the found place and keep the order.
 */
#include "core/NewsAccountList.h"

#include "platform/strings/StringList.h"

#include <algorithm>

int NewsAccountList::Compare(const QString& a, const QString& b)
{
    return plat::compareStrings(a, b, false);
}

QStringList NewsAccountList::Names() const
{
    QStringList names;
    for (const Item& item : m_items)
        names << item.name;
    return names;
}

bool NewsAccountList::Find(const QString& name, int& index) const
{
    const auto it = std::lower_bound(m_items.begin(), m_items.end(), name,
                                     [](const Item& item, const QString& n) { return Compare(item.name, n) < 0; });
    // With names "alpha" and "delta", finding "Beta" gives false and index 1.
    index = int(it - m_items.begin());
    return it != m_items.end() && Compare(it->name, name) == 0;
}

TNewsConf* NewsAccountList::FindAccount(const QString& name) const
{
    int index;
    return Find(name, index) ? m_items[index].account.get() : nullptr;
}

bool NewsAccountList::Add(const QString& name, std::unique_ptr<TNewsConf> account)
{
    int index;
    // A name equal under Compare, such as "NEWS" for "news", is refused.
    if (Find(name, index))
        return false;
    m_items.insert(m_items.begin() + index, Item{name, std::move(account)});
    return true;
}

void NewsAccountList::Delete(int index)
{
    // The index must be within 0 to Count() - 1.
    m_items.erase(m_items.begin() + index);
}
