#include "usenet/MultiPartGrouping.h"

#include "platform/strings/StringList.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <numeric>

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
    std::vector<qsizetype> order(static_cast<size_t>(collected));
    std::iota(order.begin(), order.end(), qsizetype{0});
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return plat::compareStrings(articles[a].Subject, articles[b].Subject, false) < 0;
    });
    std::vector<qsizetype> entries;   // article index of each entry, in the sorted order
    entries.reserve(order.size());
    for (qsizetype idx : order)
        if (entries.empty() || plat::compareStrings(articles[entries.back()].Subject, articles[idx].Subject, false) != 0)
            entries.push_back(idx);

    QHash<QStringView, qsizetype> bySubject;   // exact subject -> entry
    bySubject.reserve(qsizetype(entries.size()));
    for (size_t e = 0; e < entries.size(); ++e)
        bySubject.insert(QStringView(articles[entries[e]].Subject), qsizetype(e));

    MultiPartSets sets;
    std::vector<qsizetype> members;
    for (size_t e = 0; e < entries.size(); ++e) {
        const std::optional<PartMarker> m = FindPartMarker(articles[entries[e]].Subject);
        if (!m || m->part != 1 || m->total <= 1)
            continue;
        const TNewsArticle& first = articles[entries[e]];
        PartSubjects expected(first.Subject, *m);
        members.assign(1, entries[e]);
        qsizetype previous = qsizetype(e);
        int found = 1;
        while (found < m->total) {
            const QString subject = expected.next(found);
            const auto hit = bySubject.constFind(QStringView(subject));
            if (hit == bySubject.constEnd() || hit.value() <= previous)
                break;   // missing, or only before the part found last: never met going forward
            previous = hit.value();
            members.push_back(entries[size_t(previous)]);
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
    std::stable_sort(articles.begin(), articles.end(), [](const TNewsArticle& a, const TNewsArticle& b) {
        return CompareMessageIds(a.MsgId, b.MsgId) < 0;
    });
    QHash<QStringView, int> remove;   // message-id -> articles still to remove
    for (qsizetype i = 0; i < setList.size(); ++i) {
        if (progress && !progress(i))
            break;
        const QString& line = setList[i];
        if (line == kBegin || line == kEnd)
            continue;
        ++remove[QStringView(line)];
    }
    if (remove.isEmpty())
        return;
    articles.removeIf([&](const TNewsArticle& a) {
        auto it = remove.find(QStringView(a.MsgId));
        if (it == remove.end() || it.value() == 0)
            return false;
        --it.value();
        return true;
    });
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
