#include "usenet/MultiPartGrouping.h"

#include "platform/memory/LargePageAllocator.h"
#include "platform/strings/StringList.h"

#include <QStringView>

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <bit>
#include <memory>

namespace news {

namespace {

// The part-marker expression, compiled once as QRegularExpression compiles it (UTF-16, without
// Unicode properties, so "\d" is ASCII digits only) but searched through PCRE directly, each thread
// with one match block of its own: a group's million subjects cost no allocation each.
class MarkerExpression {
public:
    MarkerExpression()
    {
        const QString pattern = QString::fromLatin1(kPartMarkerCompiled);
        int error = 0;
        PCRE2_SIZE at = 0;
        m_code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.utf16()), PCRE2_SIZE(pattern.size()), PCRE2_UTF,
                               &error, &at, nullptr);
        Q_ASSERT(m_code);
        pcre2_jit_compile(m_code, PCRE2_JIT_COMPLETE);   // without it pcre2_match interprets: same answers
    }
    ~MarkerExpression() { pcre2_code_free(m_code); }
    MarkerExpression(const MarkerExpression&) = delete;
    MarkerExpression& operator=(const MarkerExpression&) = delete;

    // The first match starting at from or later, as [start, end); false when there is none.
    // subject must be valid UTF-16.
    bool search(QStringView subject, qsizetype from, qsizetype& start, qsizetype& end) const
    {
        struct Block {
            std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data{pcre2_match_data_create(1, nullptr),
                                                                                     &pcre2_match_data_free};
        };
        thread_local const Block block;
        if (!m_code || !block.data)
            return false;
        const int rc = pcre2_match(m_code, reinterpret_cast<PCRE2_SPTR>(subject.utf16()), PCRE2_SIZE(subject.size()),
                                   PCRE2_SIZE(from), PCRE2_NO_UTF_CHECK, block.data.get(), nullptr);
        if (rc < 0)
            return false;   // no match (0 would be a match whose groups did not fit: only the whole is used)
        const PCRE2_SIZE* v = pcre2_get_ovector_pointer(block.data.get());
        start = qsizetype(v[0]);
        end = qsizetype(v[1]);
        return true;
    }

private:
    pcre2_code* m_code = nullptr;
};

const MarkerExpression& partMarkerExpression()
{
    static const MarkerExpression re;
    return re;
}

// An unpaired surrogate makes a subject that the expression refuses from the start: no match.
bool validUtf16(QStringView s)
{
    const char16_t* units = reinterpret_cast<const char16_t*>(s.utf16());
    bool surrogates = false;
    for (qsizetype i = 0; i < s.size(); ++i)   // no early exit: the usual subject has none
        surrogates |= (units[i] & 0xF800) == 0xD800;
    if (!surrogates)
        return true;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c < 0xD800 || c > 0xDFFF)
            continue;
        if (c > 0xDBFF || i + 1 == s.size() || s[i + 1].unicode() < 0xDC00 || s[i + 1].unicode() > 0xDFFF)
            return false;
        ++i;
    }
    return true;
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

bool isDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

bool isSeparator(QChar c)
{
    return c == u'/' || c == u'-' || c == u'\\';
}

bool isBracket(QChar c)
{
    return c == u')' || c == u']';
}

// Where the rightmost text starts that one of the expression's two forms matches on its own (the
// two-digit form only at the very end), or -1 when there is none: the expression then has no match.
qsizetype lastCandidate(QStringView s)
{
    const qsizetype n = s.size();
    for (qsizetype w = n - 4; w >= 0; --w) {
        if (isDigit(s[w]) && isSeparator(s[w + 1]) && isDigit(s[w + 2]) && isBracket(s[w + 3]))
            return w;
        if (w == n - 6 && isDigit(s[w]) && isDigit(s[w + 1]) && isSeparator(s[w + 2]) && isDigit(s[w + 3]) &&
            isDigit(s[w + 4]) && isBracket(s[w + 5]))
            return w;
    }
    return -1;
}

// Where the last match of the expression lies in a subject and what it says, without the texts.
struct MarkerSpan {
    qsizetype pos = 0, length = 0;
    qsizetype sep = 0;   // index of the separator within the match
    int part = 0, total = 0;
    bool round = false, slash = false;
};

// False when the subject holds no marker, or when its last marker is separated by a backslash.
bool FindMarkerSpan(QStringView subject, MarkerSpan& span)
{
    // The marker is the last of the matches found going forward, each search starting where the
    // match before ended. Only the end of the subject is searched: from the rightmost text that
    // could match (w) back to the start of its run of digits and separators (from). No match
    // reaches over that start, because a match holds only digits, separators and a closing
    // bracket at its end; so the matches from there on are the ones a search from the subject's
    // start finds there, and one of them starts at w at the latest.
    const qsizetype w = lastCandidate(subject);
    if (w < 0)
        return false;
    qsizetype from = w;
    while (from > 0 && (isDigit(subject[from - 1]) || isSeparator(subject[from - 1])))
        --from;
    if (!validUtf16(subject))
        return false;
    const MarkerExpression& re = partMarkerExpression();
    qsizetype start = -1, end = -1;
    for (qsizetype at = 0, atEnd = 0; re.search(subject, from, at, atEnd);) {
        start = at;
        end = atEnd;
        from = atEnd;
        if (from > w)
            break;   // nothing left that could match
    }
    if (start < 0)
        return false;
    const QStringView text = subject.mid(start, end - start);
    qsizetype sep = text.indexOf(u'/');
    const bool slash = sep >= 0;
    if (!slash)
        sep = text.indexOf(u'-');
    if (sep < 0)
        return false;   // a backslash separator: nothing to rebuild the further parts from
    span.pos = start;
    span.length = text.size();
    span.sep = sep;
    span.part = digitsValue(text.left(sep));
    span.total = digitsValue(text.mid(sep + 1, text.size() - sep - 2));
    span.round = text.back() == u')';
    span.slash = slash;
    return true;
}

PartMarker markerOf(QStringView subject, const MarkerSpan& span)
{
    const QStringView text = subject.mid(span.pos, span.length);
    PartMarker m;
    m.pos = span.pos;
    m.length = span.length;
    m.partText = text.left(span.sep).toString();
    m.totalText = text.mid(span.sep + 1, text.size() - span.sep - 2).toString();
    m.part = span.part;
    m.total = span.total;
    m.round = span.round;
    m.slash = span.slash;
    return m;
}

} // namespace

std::optional<PartMarker> FindPartMarker(QStringView subject)
{
    MarkerSpan span;
    if (!FindMarkerSpan(subject, span))
        return std::nullopt;
    return markerOf(subject, span);
}

PartSubjects::PartSubjects(const QString& subject, const PartMarker& marker)
    : m_prevPartWidth(marker.partText.size()), m_total(marker.totalText), m_round(marker.round), m_slash(marker.slash)
{
    // The character before the marker is taken to be its opening bracket. A marker at the very
    // start has none: only the marker goes, and the new one is put at the start.
    const qsizetype from = marker.pos > 0 ? marker.pos - 1 : 0;
    m_base = subject;
    m_base.remove(from, marker.pos - from + marker.length);
    m_insertAt = from;
    m_subject.reserve(m_base.size() + 8 + m_total.size());
}

QStringView PartSubjects::nextView(int found)
{
    // A part number is at most 99: the two-digit form is the longest the expression matches. It is
    // padded to two digits when the part before it was; the total is written as the first part had it.
    const int number = found + 1;
    const bool pad = m_prevPartWidth == 2;
    m_subject.resize(0);   // keeps the buffer
    m_subject.append(QStringView(m_base).left(m_insertAt));
    m_subject.append(m_round ? u'(' : u'[');
    if (number > 9 || pad)
        m_subject.append(QChar(u'0' + number / 10));
    m_subject.append(QChar(u'0' + number % 10));
    m_prevPartWidth = number > 9 || pad ? 2 : 1;
    m_subject.append(m_slash ? u'/' : u'-');
    m_subject.append(m_total);
    m_subject.append(m_round ? u')' : u']');
    m_subject.append(QStringView(m_base).mid(m_insertAt));
    return m_subject;
}

QString PartSubjects::next(int found)
{
    return nextView(found).toString();
}

namespace {

char16_t upper(char16_t c)
{
    return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}

// Hash and equality of subjects without regard to ASCII case, consistent with compareStrings. The
// hash runs four lanes over the characters, so that it does not wait for one multiplication a
// character.
struct FoldedHash {
    uint64_t operator()(QStringView s) const noexcept
    {
        constexpr uint64_t prime = 1099511628211ull;
        uint64_t lane[4] = {1469598103934665603ull, 0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull};
        const char16_t* c = reinterpret_cast<const char16_t*>(s.utf16());
        const qsizetype n = s.size();
        qsizetype i = 0;
        for (; i + 4 <= n; i += 4)
            for (int k = 0; k < 4; ++k)
                lane[k] = (lane[k] ^ upper(c[i + k])) * prime;
        for (; i < n; ++i)
            lane[0] = (lane[0] ^ upper(c[i])) * prime;
        uint64_t h = lane[0] ^ std::rotl(lane[1], 16) ^ std::rotl(lane[2], 32) ^ std::rotl(lane[3], 48) ^ uint64_t(n);
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        return h;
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
// subjects cost no allocation each. Each slot keeps part of its subject's hash, so a probe reads
// another article's subject only when that part agrees.
class SubjectTable {
public:
    SubjectTable(const QList<TNewsArticle>& articles, qsizetype expected) : m_articles(articles)
    {
        size_t size = 16;
        while (size < size_t(expected) * 2)
            size *= 2;
        m_slots.assign(size, Slot{});
    }
    static uint64_t hash(QStringView subject) { return FoldedHash()(subject); }
    // Asking ahead: a run of inserts or look-ups asks the processor for the first slot of each
    // hash, then for the article a slot names, then for that article's subject, each for many
    // hashes before the first is used, instead of waiting for memory three times at each.
    void prefetchSlot(uint64_t h) const { __builtin_prefetch(&first(h)); }
    void prefetchArticle(uint64_t h) const
    {
        if (const Slot& slot = first(h); slot.article >= 0)
            __builtin_prefetch(&m_articles[slot.article]);
    }
    void prefetchSubject(uint64_t h) const
    {
        if (const Slot& slot = first(h); slot.article >= 0)
            __builtin_prefetch(m_articles[slot.article].Subject.constData());
    }
    // Adds the article, whose subject has hash h, unless a subject equal to its subject is there;
    // false then.
    bool insert(qsizetype article, uint64_t h)
    {
        const QStringView subject = m_articles[article].Subject;
        for (size_t at = h & (m_slots.size() - 1);; at = (at + 1) & (m_slots.size() - 1)) {
            Slot& slot = m_slots[at];
            if (slot.article < 0) {
                slot = Slot{uint32_t(h >> 32), int32_t(article)};
                return true;
            }
            if (slot.tag == uint32_t(h >> 32) && FoldedEqual()(m_articles[slot.article].Subject, subject))
                return false;
        }
    }
    // The article whose subject, of hash h, equals this one without regard to case, or -1.
    qsizetype find(QStringView subject, uint64_t h) const
    {
        for (size_t at = h & (m_slots.size() - 1);; at = (at + 1) & (m_slots.size() - 1)) {
            const Slot& slot = m_slots[at];
            if (slot.article < 0)
                return -1;
            if (slot.tag == uint32_t(h >> 32) && FoldedEqual()(m_articles[slot.article].Subject, subject))
                return slot.article;
        }
    }

private:
    // An article's index fits in 32 bits (see FindMultiPartSets), and a slot in 8 bytes.
    struct Slot {
        uint32_t tag = 0;
        int32_t article = -1;
    };
    const Slot& first(uint64_t h) const { return m_slots[h & (m_slots.size() - 1)]; }
    const QList<TNewsArticle>& m_articles;
    plat::LargeVector<Slot> m_slots;
};

// Message-ids to remove and how many articles of each are still to go: open addressing like
// SubjectTable, but with exact comparison. The ids are the set list's own strings.
class RemovalTable {
public:
    explicit RemovalTable(qsizetype expected)
    {
        size_t size = 16;
        while (size < size_t(expected) * 2)
            size *= 2;
        m_slots.assign(size, Slot{});
    }
    void add(const QString* id, uint64_t h)
    {
        for (size_t at = h & (m_slots.size() - 1);; at = (at + 1) & (m_slots.size() - 1)) {
            Slot& slot = m_slots[at];
            if (!slot.id) {
                slot = Slot{h, id, 1};
                return;
            }
            if (slot.hash == h && *slot.id == *id) {
                ++slot.count;
                return;
            }
        }
    }
    // True, and one fewer to go, when an article with this id is still to be removed.
    bool take(QStringView id, uint64_t h)
    {
        for (size_t at = h & (m_slots.size() - 1);; at = (at + 1) & (m_slots.size() - 1)) {
            Slot& slot = m_slots[at];
            if (!slot.id)
                return false;
            if (slot.hash == h && *slot.id == id) {
                if (slot.count == 0)
                    return false;
                --slot.count;
                return true;
            }
        }
    }

private:
    struct Slot {
        uint64_t hash = 0;
        const QString* id = nullptr;
        qsizetype count = 0;
    };
    std::vector<Slot> m_slots;
};

// The first sixteen characters, upper-cased, as numbers that order like plat::compareStrings
// (ASCII case ignored); equal keys leave the order to the full comparison. Kept beside the index so
// that a sort touches the strings themselves only for ties. The index and the hash take 32 bits
// each, so that a key of each of a million articles costs 40 bytes (a group's overview is held to
// a few million articles).
constexpr int kKeyWords = 4;
struct SortKey {
    uint64_t word[kKeyWords];
    uint32_t index;
    uint32_t hash;   // the low half of the whole text's, where one is needed
};

SortKey sortKey(QStringView s, qsizetype index)
{
    SortKey k{{}, uint32_t(index), 0};
    for (int i = 0; i < 4 * kKeyWords; ++i) {
        const uint64_t c = i < s.size() ? upper(s[i].unicode()) : 0;   // an end sorts before any character
        k.word[i / 4] = (k.word[i / 4] << 16) | c;
    }
    return k;
}

template <class Keys, typename Text>
void sortByKey(Keys& keys, Text text)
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
    // (A group's overview is held to a few million articles; the subject table counts in 32 bits.)
    qsizetype collected = std::min(articles.size(), qsizetype(INT32_MAX));
    if (progress) {
        for (qsizetype i = 0; i < collected; ++i) {
            if (!progress(i)) {
                collected = i;
                break;
            }
        }
    }
    // The hashes first, in one pass over the subjects: the inserts can then ask for their slots
    // ahead of time.
    plat::LargeVector<uint64_t> hashes(static_cast<size_t>(collected));
    for (qsizetype i = 0; i < collected; ++i)
        hashes[size_t(i)] = SubjectTable::hash(articles[i].Subject);
    SubjectTable bySubject(articles, collected);
    constexpr qsizetype kAhead = 16;
    for (qsizetype i = 0; i < std::min(kAhead, collected); ++i)
        bySubject.prefetchSlot(hashes[size_t(i)]);
    std::vector<SortKey> firsts;   // entries whose marker starts a set; index into markers
    std::vector<std::pair<qsizetype, PartMarker>> markers;   // article, marker
    for (qsizetype i = 0; i < collected; ++i) {
        if (i + kAhead < collected)
            bySubject.prefetchSlot(hashes[size_t(i + kAhead)]);
        const QString& subject = articles[i].Subject;
        if (!bySubject.insert(i, hashes[size_t(i)]))
            continue;
        // Only a first part of more than one can start a set.
        MarkerSpan span;
        if (FindMarkerSpan(subject, span) && span.part == 1 && span.total > 1) {
            firsts.push_back(sortKey(subject, qsizetype(markers.size())));
            markers.push_back({i, markerOf(subject, span)});
        }
    }
    hashes = {};

    // The sets come in the sorted order of their first parts; a part only counts when its subject
    // sorts after the part found before it.
    sortByKey(firsts, [&](qsizetype i) -> const QString& { return articles[markers[size_t(i)].first].Subject; });
    MultiPartSets sets;
    std::vector<qsizetype> members;
    QString wanted;                   // the further parts' subjects of one set, one after another
    std::vector<qsizetype> wantedAt;  // where each starts in wanted, and where the last ends
    std::vector<uint64_t> wantedHash;
    for (const SortKey& key : firsts) {
        const auto& [index, marker] = markers[size_t(key.index)];
        const PartMarker* m = &marker;
        // Every further part's subject is known from the first part's: made and looked for together.
        PartSubjects expected(articles[index].Subject, *m);
        wanted.resize(0);
        wantedAt.assign(1, 0);
        wantedHash.clear();
        for (int k = 1; k < m->total; ++k) {
            const QStringView subject = expected.nextView(k);
            wanted.append(subject);
            wantedAt.push_back(wanted.size());
            wantedHash.push_back(SubjectTable::hash(subject));
            bySubject.prefetchSlot(wantedHash.back());
        }
        for (const uint64_t h : wantedHash)
            bySubject.prefetchArticle(h);
        for (const uint64_t h : wantedHash)
            bySubject.prefetchSubject(h);
        members.assign(1, index);
        int found = 1;
        while (found < m->total) {
            const size_t k = size_t(found - 1);
            const QStringView subject = QStringView(wanted).mid(wantedAt[k], wantedAt[k + 1] - wantedAt[k]);
            const qsizetype hit = bySubject.find(subject, wantedHash[k]);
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
    // Each message-id is read once in the order the articles lie in memory, for its sort key and its
    // hash; going through the articles in sorted order then reads one again only when its hash may
    // be a set member's.
    Q_ASSERT(articles.size() <= qsizetype(UINT32_MAX));
    plat::LargeVector<SortKey> keys;
    keys.reserve(size_t(articles.size()));
    for (qsizetype i = 0; i < articles.size(); ++i) {
        const QString& id = articles[i].MsgId;
        keys.push_back(sortKey(id, i));
        keys.back().hash = uint32_t(FoldedHash()(id));
    }
    sortByKey(keys, [&](qsizetype i) -> const QString& { return articles[i].MsgId; });

    // The ids to remove, and a bit for each of their hashes: at 16 bits a line, few others pass.
    RemovalTable remove(setList.size());
    size_t bits = 64;
    while (bits < size_t(setList.size()) * 16)
        bits *= 2;
    std::vector<uint64_t> memberBits(bits / 64);
    for (qsizetype i = 0; i < setList.size(); ++i) {
        if (progress && !progress(i))
            break;
        const QString& line = setList[i];
        if (line == kBegin || line == kEnd)
            continue;
        const uint64_t h = uint32_t(FoldedHash()(line));   // as the keys keep it
        remove.add(&line, h);
        memberBits[(h & (bits - 1)) / 64] |= uint64_t(1) << (h & (bits - 1) & 63);
    }
    // The articles kept, in sorted order, then the ones removed: a permutation of the list, which is
    // then applied in place, so that no second list of a million articles is made.
    const size_t n = keys.size();
    std::vector<uint32_t> removed;
    size_t kept = 0;
    for (size_t j = 0; j < n; ++j) {
        const SortKey& k = keys[j];
        const size_t h = k.hash & (bits - 1);
        if ((memberBits[h / 64] & (uint64_t(1) << (h % 64))) && remove.take(articles[k.index].MsgId, k.hash))
            removed.push_back(k.index);
        else
            keys[kept++].index = k.index;
    }
    for (size_t j = 0; j < removed.size(); ++j)
        keys[kept + j].index = removed[j];
    removed = {};
    memberBits = {};
    // Each cycle of the permutation moves its articles one place along it: position j takes the
    // article at keys[j].index. The articles are far apart in memory, so each is asked for a few
    // steps ahead.
    TNewsArticle* all = articles.data();
    std::vector<bool> placed(n);
    for (size_t start = 0; start < n; ++start) {
        if (placed[start])
            continue;
        TNewsArticle first = std::move(all[start]);
        size_t j = start;
        for (;;) {
            placed[j] = true;
            const size_t from = size_t(keys[j].index);
            if (from == start) {
                all[j] = std::move(first);
                break;
            }
            const size_t ahead = size_t(keys[from].index);
            __builtin_prefetch(&all[ahead], 1);
            all[j] = std::move(all[from]);
            j = from;
        }
    }
    articles.resize(qsizetype(kept));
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
