#include "core/NewsAccountList.h"

#include <algorithm>

namespace {
// Ordinal comparison of the upper-cased names: one comparator for sorting and finding.
int compareNames(const QString& a, const QString& b)
{
    return a.toUpper().compare(b.toUpper());
}
} // namespace

std::vector<NewsAccountList::Entry>::const_iterator NewsAccountList::lowerBound(const QString& name) const
{
    return std::lower_bound(m_entries.begin(), m_entries.end(), name,
                            [](const Entry& e, const QString& n) { return compareNames(e.name, n) < 0; });
}

bool NewsAccountList::add(const QString& name, std::unique_ptr<TNewsConf> account)
{
    const auto it = lowerBound(name);
    if (it != m_entries.end() && compareNames(it->name, name) == 0)
        return false;
    m_entries.insert(it, Entry{name, std::move(account)});
    return true;
}

TNewsConf* NewsAccountList::find(const QString& name) const
{
    const auto it = lowerBound(name);
    return it != m_entries.end() && compareNames(it->name, name) == 0 ? it->account.get() : nullptr;
}

bool NewsAccountList::remove(const QString& name)
{
    const auto it = lowerBound(name);
    if (it == m_entries.end() || compareNames(it->name, name) != 0)
        return false;
    m_entries.erase(it);
    return true;
}

QStringList NewsAccountList::names() const
{
    QStringList out;
    for (const Entry& e : m_entries)
        out << e.name;
    return out;
}
