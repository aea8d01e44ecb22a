#pragma once
// A list of strings with an object beside each: optionally sorted, with a duplicates policy, and a
// binary-search find. Sorting, find() and indexOf() use one comparator (compareStrings below), so a
// sorted list always finds what it holds.
//
// The comparison is ordinal on UTF-16 code units; unless the list is case-sensitive, ASCII letters
// are first upper-cased (never the locale's collation, which ignores punctuation and would make the
// order differ from the search).
#include <QString>
#include <QStringList>
#include <QVariant>

#include <stdexcept>
#include <vector>

namespace plat {

class StringListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Duplicates { Ignore, Accept, Error };

// <0, 0, >0 like strcmp.
int compareStrings(const QString& a, const QString& b, bool caseSensitive);

class StringList {
public:
    StringList() = default;
    explicit StringList(bool sorted, Duplicates duplicates = Duplicates::Ignore, bool caseSensitive = false);

    int count() const { return int(m_items.size()); }
    bool isEmpty() const { return m_items.empty(); }
    const QString& operator[](int index) const { return at(index).text; }
    const QString& string(int index) const { return at(index).text; }
    // Replaces the text at index; refused on a sorted list ("Operation not allowed on sorted list").
    void setString(int index, const QString& s);
    const QVariant& object(int index) const { return at(index).object; }
    void setObject(int index, const QVariant& object) { at(index).object = object; }

    // Appends (or, when sorted, inserts in order) and returns the index. A duplicate in a sorted list
    // is dropped under Ignore (the existing index is returned) and refused under Error with
    // "String list does not allow duplicates".
    int add(const QString& s) { return addObject(s, QVariant()); }
    int addObject(const QString& s, const QVariant& object);
    void addStrings(const QStringList& strings);
    // Inserts at index; refused on a sorted list.
    void insert(int index, const QString& s, const QVariant& object = QVariant());
    void remove(int index);
    void clear() { m_items.clear(); }

    // Binary search of a sorted list: true when found; index is then the entry, otherwise the place
    // where s would go. Only meaningful when the list is sorted.
    bool find(const QString& s, int& index) const;
    // The index of s (by the list's comparator), or -1.
    int indexOf(const QString& s) const;
    int indexOfObject(const QVariant& object) const;

    bool sorted() const { return m_sorted; }
    void setSorted(bool sorted);   // turning it on sorts the list
    void sort();
    bool caseSensitive() const { return m_caseSensitive; }
    void setCaseSensitive(bool caseSensitive);
    Duplicates duplicates() const { return m_duplicates; }
    void setDuplicates(Duplicates d) { m_duplicates = d; }
    int compare(const QString& a, const QString& b) const { return compareStrings(a, b, m_caseSensitive); }

    QStringList strings() const;

private:
    struct Item {
        QString text;
        QVariant object;
    };
    Item& at(int index);
    const Item& at(int index) const;

    std::vector<Item> m_items;
    bool m_sorted = false;
    bool m_caseSensitive = false;
    Duplicates m_duplicates = Duplicates::Ignore;
};

} // namespace plat
