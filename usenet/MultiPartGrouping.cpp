#include "usenet/MultiPartGrouping.h"

#include "platform/strings/StringList.h"

#include <QHash>
#include <QStringView>
#include <QRegularExpression>

#include <algorithm>

namespace news {

namespace {

const QRegularExpression& partMarkerExpression()
{
    // Without UseUnicodePropertiesOption "\d" is ASCII digits only.
    static const QRegularExpression re = [] {
        QRegularExpression r(QString::fromLatin1(kPartMarkerCompiled));
        r.optimize();
        return r;
    }();
    return re;
}

const QString kBegin = QStringLiteral("BEGIN");
const QString kEnd = QStringLiteral("END");

int digitsValue(QStringView digits)
{
    int v = 0;
    for (QChar c : digits)
        v = v * 10 + (c.unicode() - u'0');
    return v;
}

QString padded(int value, bool pad)
{
    return pad && value <= 9 ? QLatin1Char('0') + QString::number(value) : QString::number(value);
}

} // namespace

std::optional<PartMarker> FindPartMarker(QStringView subject)
{
    // Every match ends in ")" or "]"; most subjects hold neither.
    if (!subject.contains(u')') && !subject.contains(u']'))
        return std::nullopt;
    QRegularExpressionMatchIterator it = partMarkerExpression().globalMatch(subject);
    QRegularExpressionMatch last;
    while (it.hasNext()) {
        QRegularExpressionMatch m = it.next();
        if (m.capturedLength() > 0)
            last = m;
    }
    if (!last.hasMatch())
        return std::nullopt;
    const QStringView text = last.capturedView();
    qsizetype sep = text.indexOf(u'/');
    const bool slash = sep >= 0;
    if (!slash)
        sep = text.indexOf(u'-');
    if (sep < 0)
        return std::nullopt;   // a backslash separator: nothing to rebuild the further parts from
    PartMarker m;
    m.pos = last.capturedStart();
    m.length = text.size();
    m.partText = text.left(sep).toString();
    m.totalText = text.mid(sep + 1, text.size() - sep - 2).toString();
    m.part = digitsValue(m.partText);
    m.total = digitsValue(m.totalText);
    m.round = text.back() == u')';
    m.slash = slash;
    return m;
}

PartSubjects::PartSubjects(const QString& subject, const PartMarker& marker)
    : m_prevPart(marker.partText), m_total(marker.totalText), m_round(marker.round), m_slash(marker.slash)
{
    // The character before the marker is taken to be its opening bracket. A marker at the very
    // start has none: only the marker goes, and the new one is put at the start.
    const qsizetype from = marker.pos > 0 ? marker.pos - 1 : 0;
    m_base = subject;
    m_base.remove(from, marker.pos - from + marker.length);
    m_insertAt = from;
}

QString PartSubjects::next(int found)
{
    const int number = found + 1;
    QString part = padded(number, m_prevPart.size() == 2);
    m_prevPart = part;
    const int total = digitsValue(m_total);
    const QString totalText = padded(total, m_total.size() == 2);
    const QChar sep = m_slash ? u'/' : u'-';
    QString marker = (m_round ? QLatin1Char('(') : QLatin1Char('[')) + part + sep + totalText +
                     (m_round ? QLatin1Char(')') : QLatin1Char(']'));
    QString s = m_base;
    s.insert(m_insertAt, marker);
    return s;
}

namespace {

char16_t upper(char16_t c)
{
    return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}

// Hash and equality of subjects without regard to ASCII case, consistent with compareStrings.
struct FoldedHash {
    size_t operator()(QStringView s) const noexcept
    {
        uint64_t h = 1469598103934665603ull;
        for (QChar c : s)
            h = (h ^ upper(c.unicode())) * 1099511628211ull;
        return size_t(h);
    }
};
struct FoldedEqual {
    bool operator()(QStringView a, QStringView b) const noexcept
    {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (upper(a[i].unicode()) != upper(b[i].unicode()))
                return false;
        return true;
    }
};

// Articles by subject without regard to ASCII case: open addressing over one array, so a million
// subjects cost no allocation each.
class SubjectTable {
public:
    SubjectTable(const QList<TNewsArticle>& articles, qsizetype expected) : m_articles(articles)
    {
        size_t size = 16;
        while (size < size_t(expected) * 2)
            size *= 2;
        m_slots.assign(size, -1);
    }
    // Adds the article unless a subject equal to its subject is there; false then.
    bool insert(qsizetype article)
    {
        const QStringView subject = m_articles[article].Subject;
        for (size_t at = FoldedHash()(subject) & (m_slots.size() - 1);; at = (at + 1) & (m_slots.size() - 1)) {
            if (m_slots[at] < 0) {
                m_slots[at] = article;
                return true;
            }
            if (FoldedEqual()(m_articles[m_slots[at]].Subject, subject))
                return false;
        }
    }
    // The article whose subject equals this one without regard to case, or -1.
    qsizetype find(QStringView subject) const
    {
        for (size_t at = FoldedHash()(subject) & (m_slots.size() - 1);; at = (at + 1) & (m_slots.size() - 1)) {
            if (m_slots[at] < 0)
                return -1;
            if (FoldedEqual()(m_articles[m_slots[at]].Subject, subject))
                return m_slots[at];
        }
    }

private:
    const QList<TNewsArticle>& m_articles;
    std::vector<qsizetype> m_slots;
};

// The first sixteen characters, upper-cased, as numbers that order like plat::compareStrings
// (ASCII case ignored); equal keys leave the order to the full comparison. Kept beside the index so
// that a sort touches the strings themselves only for ties.
constexpr int kKeyWords = 4;
struct SortKey {
    uint64_t word[kKeyWords];
    qsizetype index;
};

SortKey sortKey(QStringView s, qsizetype index)
{
    SortKey k{{}, index};
    for (int i = 0; i < 4 * kKeyWords; ++i) {
        const uint64_t c = i < s.size() ? upper(s[i].unicode()) : 0;   // an end sorts before any character
        k.word[i / 4] = (k.word[i / 4] << 16) | c;
    }
    return k;
}

template <typename Text>
void sortByKey(std::vector<SortKey>& keys, Text text)
{
    std::sort(keys.begin(), keys.end(), [&](const SortKey& a, const SortKey& b) {
        for (int w = 0; w < kKeyWords; ++w)
            if (a.word[w] != b.word[w])
                return a.word[w] < b.word[w];
        const int c = plat::compareStrings(text(a.index), text(b.index), false);
        return c != 0 ? c < 0 : a.index < b.index;   // equal texts keep their order
    });
}

} // namespace

MultiPartSets FindMultiPartSets(const QList<TNewsArticle>& articles, const ProgressFn& progress)
{
    // Collect: one entry per subject without regard to ASCII case, the first article to carry it.
    qsizetype collected = articles.size();
    if (progress) {
        for (qsizetype i = 0; i < articles.size(); ++i) {
            if (!progress(i)) {
                collected = i;
                break;
            }
        }
    }
    SubjectTable bySubject(articles, collected);
    std::vector<SortKey> firsts;   // entries whose marker starts a set; index into markers
    std::vector<std::pair<qsizetype, PartMarker>> markers;   // article, marker
    for (qsizetype i = 0; i < collected; ++i) {
        const QString& subject = articles[i].Subject;
        if (!bySubject.insert(i))
            continue;
        // Only a first part of more than one can start a set.
        std::optional<PartMarker> m = FindPartMarker(subject);
        if (m && m->part == 1 && m->total > 1) {
            firsts.push_back(sortKey(subject, qsizetype(markers.size())));
            markers.push_back({i, std::move(*m)});
        }
    }

    // The sets come in the sorted order of their first parts; a part only counts when its subject
    // sorts after the part found before it.
    sortByKey(firsts, [&](qsizetype i) -> const QString& { return articles[markers[size_t(i)].first].Subject; });
    MultiPartSets sets;
    std::vector<qsizetype> members;
    for (const SortKey& key : firsts) {
        const auto& [index, marker] = markers[size_t(key.index)];
        const PartMarker* m = &marker;
        PartSubjects expected(articles[index].Subject, *m);
        members.assign(1, index);
        int found = 1;
        while (found < m->total) {
            const QString subject = expected.next(found);
            const qsizetype hit = bySubject.find(subject);
            if (hit < 0 || articles[hit].Subject != subject ||
                plat::compareStrings(articles[hit].Subject, articles[members.back()].Subject, false) <= 0)
                break;   // missing, or only before the part found last: never met going forward
            members.push_back(hit);
            ++found;
        }
        if (found != m->total)
            continue;
        sets.setList << kBegin;
        sets.subjectList << kBegin;
        sets.bytes.push_back(0);
        for (qsizetype a : members) {
            sets.setList << articles[a].MsgId;
            sets.subjectList << articles[a].Subject;
            sets.bytes.push_back(articles[a].ByteCount);
        }
        sets.setList << kEnd;
        sets.subjectList << kEnd;
        sets.bytes.push_back(0);
        sets.totalParts += m->total + 2;
    }
    return sets;
}

int CompareMessageIds(const QString& a, const QString& b)
{
    return plat::compareStrings(a, b, false);
}

void RemoveSetMembers(QList<TNewsArticle>& articles, const QStringList& setList, const ProgressFn& progress)
{
    std::vector<SortKey> keys;
    keys.reserve(size_t(articles.size()));
    for (qsizetype i = 0; i < articles.size(); ++i)
        keys.push_back(sortKey(articles[i].MsgId, i));
    sortByKey(keys, [&](qsizetype i) -> const QString& { return articles[i].MsgId; });

    QHash<QStringView, int> remove;   // message-id -> articles still to remove
    for (qsizetype i = 0; i < setList.size(); ++i) {
        if (progress && !progress(i))
            break;
        const QString& line = setList[i];
        if (line == kBegin || line == kEnd)
            continue;
        ++remove[QStringView(line)];
    }
    QList<TNewsArticle> sorted;
    sorted.reserve(articles.size());
    for (const SortKey& k : keys) {
        TNewsArticle& a = articles[k.index];
        auto it = remove.find(QStringView(a.MsgId));
        if (it != remove.end() && it.value() > 0) {
            --it.value();
            continue;
        }
        sorted.push_back(std::move(a));
    }
    articles = std::move(sorted);
}

QByteArray SetListFileText(const QStringList& lines)
{
    QByteArray out;
    for (const QString& line : lines) {
        out += line.toUtf8();
        out += "\r\n";
    }
    return out;
}

} // namespace news
