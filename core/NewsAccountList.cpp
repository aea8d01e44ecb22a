#include "core/NewsAccountList.h"

#include <algorithm>

namespace {

char16_t upperAscii(char16_t c)
{
    return c >= u'a' && c <= u'z' ? char16_t(c - (u'a' - u'A')) : c;
}

} // namespace

int NewsAccountList::Compare(const QString& a, const QString& b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = upperAscii(a[i].unicode()), y = upperAscii(b[i].unicode());
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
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
    if (Find(name, index))
        return false;
    m_items.insert(m_items.begin() + index, Item{name, std::move(account)});
    return true;
}

void NewsAccountList::Delete(int index)
{
    m_items.erase(m_items.begin() + index);
}
