/*
 * Keeps each string with a QVariant in one vector, and keeps the vector ordered by compareStrings
 * while m_sorted is set. Adding to a sorted list and searching it both go through find, a
 * lower-bound binary search, so a new entry lands where lookups will look for it. Changing the
 * comparator or turning sorting on re-sorts the list. Index errors, and edits that would break the
 * order, throw StringListError.
 */
#include "platform/strings/StringList.h"

#include <algorithm>

namespace plat {

namespace {

inline char16_t asciiUpper(char16_t c)
{
    // Only a-z are folded; every other letter compares by its code unit even when case is ignored.
    return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}

[[noreturn]] void indexError(int index)
{
    throw StringListError("List index out of bounds (" + std::to_string(index) + ")");
}

[[noreturn]] void sortedError()
{
    throw StringListError("Operation not allowed on sorted list");
}

} // namespace

int compareStrings(const QString& a, const QString& b, bool caseSensitive)
{
    if (caseSensitive)
        return QString::compare(a, b, Qt::CaseSensitive);
    const qsizetype n = std::min(a.size(), b.size());
    const QChar* pa = a.constData();
    const QChar* pb = b.constData();
    for (qsizetype i = 0; i < n; ++i) {
        // Letters are folded to upper case, so '_' (0x5F) sorts after every letter: "_x" comes
        // after "a".
        const char16_t ca = asciiUpper(pa[i].unicode()), cb = asciiUpper(pb[i].unicode());
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // When the common prefix is equal, the shorter string sorts first.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

StringList::StringList(bool sorted, Duplicates duplicates, bool caseSensitive)
    : m_sorted(sorted), m_caseSensitive(caseSensitive), m_duplicates(duplicates)
{
}

StringList::Item& StringList::at(int index)
{
    if (index < 0 || index >= count())
        indexError(index);
    return m_items[size_t(index)];
}

const StringList::Item& StringList::at(int index) const
{
    if (index < 0 || index >= count())
        indexError(index);
    return m_items[size_t(index)];
}

void StringList::setString(int index, const QString& s)
{
    if (m_sorted)
        sortedError();
    at(index).text = s;
}

int StringList::addObject(const QString& s, const QVariant& object)
{
    // An unsorted list appends at the end. A sorted list takes find's lower-bound place, so a
    // duplicate accepted under Accept goes before the entries equal to it.
    int index = count();
    if (m_sorted) {
        if (find(s, index)) {
            if (m_duplicates == Duplicates::Ignore)
                return index;
            if (m_duplicates == Duplicates::Error)
                throw StringListError("String list does not allow duplicates");
        }
    }
    m_items.insert(m_items.begin() + index, Item{s, object});
    return index;
}

void StringList::addStrings(const QStringList& strings)
{
    for (const QString& s : strings)
        add(s);
}

void StringList::insert(int index, const QString& s, const QVariant& object)
{
    if (m_sorted)
        sortedError();
    if (index < 0 || index > count())
        indexError(index);
    m_items.insert(m_items.begin() + index, Item{s, object});
}

void StringList::remove(int index)
{
    // Called only for its bounds check: it throws before erase could see a bad index.
    at(index);
    m_items.erase(m_items.begin() + index);
}

bool StringList::find(const QString& s, int& index) const
{
    // Lower bound: the first entry not before s, so duplicates are found at their first place.
    int lo = 0, hi = count() - 1;
    bool found = false;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        // E.g. in [a, b, b, c], searching for b ends with lo 1 and found true; searching for bb
        // ends with lo 3 and found false.
        const int c = compare(m_items[size_t(mid)].text, s);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0)
                found = true;
        }
    }
    index = lo;
    return found;
}

int StringList::indexOf(const QString& s) const
{
    if (m_sorted) {
        int index;
        return find(s, index) ? index : -1;
    }
    // An unsorted list is scanned linearly with the same comparator, so a case-insensitive list
    // finds "ABC" as "abc".
    for (int i = 0; i < count(); ++i)
        if (compare(m_items[size_t(i)].text, s) == 0)
            return i;
    return -1;
}

int StringList::indexOfObject(const QVariant& object) const
{
    for (int i = 0; i < count(); ++i)
        if (m_items[size_t(i)].object == object)
            return i;
    return -1;
}

void StringList::setSorted(bool sorted)
{
    if (sorted && !m_sorted)
        sort();
    m_sorted = sorted;
}

void StringList::sort()
{
    // The sort is stable, so entries that compare equal keep their relative order.
    std::stable_sort(m_items.begin(), m_items.end(),
                     [this](const Item& a, const Item& b) { return compare(a.text, b.text) < 0; });
}

void StringList::setCaseSensitive(bool caseSensitive)
{
    if (caseSensitive == m_caseSensitive)
        return;
    m_caseSensitive = caseSensitive;
    // The new comparator can reorder entries, and find would miss them if they stayed in the old
    // order.
    if (m_sorted)
        sort();
}

QStringList StringList::strings() const
{
    QStringList out;
    out.reserve(count());
    for (const Item& i : m_items)
        out << i.text;
    return out;
}

} // namespace plat
