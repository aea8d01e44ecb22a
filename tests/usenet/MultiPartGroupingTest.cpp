// Finding complete multi-part posts: the marker forms, the rebuilt subjects, the sets and singles of
// small groups, hostile subjects, and random groups against a plain step-by-step implementation
// (sorted list with a forward scan per candidate).
#include "usenet/MultiPartGrouping.h"

#include "platform/strings/StringList.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <random>

using namespace news;

namespace {

// The straightforward form: a sorted list without duplicates (ASCII case ignored), and for each
// first part a scan forward through the later entries for the subject of each next part; member
// removal by binary search over the articles sorted by message-id.
struct Reference {
    // Both lists have the same shape: "BEGIN", one entry per member of a complete set in part
    // order, then "END", repeated for each set. setList holds message-ids and subjectList holds
    // subjects.
    QStringList setList, subjectList;
    QStringList singles;   // message-ids of the articles left, in their order
};

Reference referenceGrouping(QList<TNewsArticle> articles)
{
    plat::StringList multi(true, plat::Duplicates::Ignore, false);
    QList<int> owner;   // entry -> article, kept beside the sorted list through its objects
    // Each subject goes in with its article index as the object, so a sorted entry leads back to
    // its article. With duplicates ignored, a second article whose subject is equal adds no entry,
    // which is why a set posted twice gives one set and two singles.
    for (int i = 0; i < articles.size(); ++i)
        multi.addObject(articles[i].Subject, QVariant(i));
    Reference r;
    for (int i = 0; i < multi.count(); ++i) {
        const QString s = multi[i];
        const auto m = FindPartMarker(s);
        // Only an entry with a marker for part 1 and a total above 1 starts a candidate set, so "a
        // (1/1)" stays single, as the "total one" row expects.
        if (!m || m->part != 1 || m->total <= 1)
            continue;
        // expected rebuilds each later part's subject from the first; next(found) gives the
        // subject of part found+1, e.g. next(1) for "a (01/03)" is "a (02/03)".
        PartSubjects expected(s, *m);
        QList<int> members{multi.object(i).toInt()};
        int found = 1;
        QString want = expected.next(found);
        // The scan only looks forward from the first part in sorted order and stops once total
        // members are found. A part whose subject sorts before the first part is never seen, and
        // its set stays incomplete.
        for (int j = i + 1; j < multi.count() && found < m->total; ++j) {
            // This is an exact string comparison, and want only moves on after a match. Entries
            // that match a later part before the current one are therefore passed over for good.
            if (multi[j] == want) {
                ++found;
                // Takes the articles by value because it sorts its own copy by message-id for the
                // removal step, so the caller's list keeps its order.
                members << multi.object(j).toInt();
                if (found < m->total)
                    want = expected.next(found);
            }
        }
        // A set missing any part adds nothing, so its matched members remain among the singles.
        if (found != m->total)
            continue;
        r.setList << "BEGIN";
        r.subjectList << "BEGIN";
        for (int a : members) {
            r.setList << articles[a].MsgId;
            r.subjectList << articles[a].Subject;
        }
        r.setList << "END";
        r.subjectList << "END";
    }
    // Sorting the copy by CompareMessageIds lets each set line be found by binary search.
    // stable_sort keeps articles that compare equal in their input order.
    std::stable_sort(articles.begin(), articles.end(), [](const TNewsArticle& a, const TNewsArticle& b) {
        return CompareMessageIds(a.MsgId, b.MsgId) < 0;
    });
    // Every setList line is looked up, "BEGIN" and "END" included. Ids built by these tests have
    // the form "<...@...>", so those two lines find no article.
    for (const QString& line : r.setList) {
        qsizetype lo = 0, hi = articles.size() - 1;
        while (lo <= hi) {
            const qsizetype mid = (lo + hi) / 2;
            const int c = CompareMessageIds(articles[mid].MsgId, line);
            if (c < 0)
                lo = mid + 1;
            else if (c > 0)
                hi = mid - 1;
            else {
                // CompareMessageIds reporting equal is not enough: the article is removed only
                // when the two ids are identical strings. At most one article goes per line, so an
                // article listed twice keeps one copy among the singles.
                if (articles[mid].MsgId == line)
                    articles.removeAt(mid);
                break;
            }
        }
    }
    // What remains, in message-id order, is the singles list that RemoveSetMembers must reproduce.
    for (const auto& a : articles)
        r.singles << a.MsgId;
    return r;
}

// Builds one article per subject with poster "poster@x" and message-id "<NNNNNN@x>", where the
// index is zero-padded to six digits (index 1 gives "<000001@x>"). 1000+i shows up as the
// article's entry in MultiPartSets::bytes.
QList<TNewsArticle> articlesOf(const QStringList& subjects)
{
    QList<TNewsArticle> list;
    for (int i = 0; i < subjects.size(); ++i)
        list.push_back({QStringLiteral("poster@x"), QStringLiteral("<%1@x>").arg(i, 6, 10, QLatin1Char('0')),
                        subjects[i], 1000 + i, i + 1});
    return list;
}

} // namespace

// Pins the exact source text of the expression. It matches two-digit part and total joined by "/",
// "-" or "\" and closed by ")" or "]" at the very end, or the same with one digit each anywhere.
// The length check catches any change in escaping.
TEST(MultiPartGrouping, ExpressionIsTheFiftyTwoCharacterForm)
{
    EXPECT_EQ(QString::fromLatin1(kPartMarker), QStringLiteral(R"(\d{2}(/|-|\\)\d{2}(\)|\])$|\d{1}(/|-|\\)\d{1}(\)|\]))"));
    EXPECT_EQ(QString::fromLatin1(kPartMarker).size(), 52);
}

TEST(MultiPartGrouping, MarkerForms)
{
    struct Row {
        QString subject;
        bool found;
        qsizetype pos;
        QString part, total;
        bool round, slash;
    };
    // Each row gives the subject, whether a marker is found, the match start, the part and total
    // texts, and whether the closer is round and the separator a slash. In "holiday.rar yEnc
    // (01/12)", "(" is at index 17, so the match "01/12)" starts at 18.
    const Row rows[] = {
        {"holiday.rar yEnc (01/12)", true, 18, "01", "12", true, true},
        {"a [1-4]", true, 3, "1", "4", false, false},
        {"a [3-4] more", true, 3, "3", "4", false, false},   // one digit: anywhere
        {"a (1/10)", false, 0, "", "", false, false},        // mixed digit counts
        {"a (01/10) b", false, 0, "", "", false, false},     // two digits must end the subject
        {"a (01/10)\n", false, 0, "", "", false, false},     // "$" is the very end
        {"x (1/2) y (01/02)", true, 11, "01", "02", true, true},   // the last match wins
        {"c (01/12) (3/4)", true, 11, "3", "4", true, true},
        {"a (11/2)", true, 4, "1", "2", true, true},
        {"f (1/9)..(2/9)", true, 10, "2", "9", true, true},
        {"a (1\\2)", false, 0, "", "", false, false},        // backslash: starts nothing
        {QString::fromUtf8("a (\u0661/\u0662)"), false, 0, "", "", false, false},   // ASCII digits only
        {"1/2)", true, 0, "1", "2", true, true},
        {"no marker here", false, 0, "", "", false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.subject.toStdString());
        const auto m = FindPartMarker(r.subject);
        ASSERT_EQ(m.has_value(), r.found);
        if (!m)
            continue;
        EXPECT_EQ(m->pos, r.pos);
        EXPECT_EQ(m->partText, r.part);
        EXPECT_EQ(m->totalText, r.total);
        EXPECT_EQ(m->round, r.round);
        EXPECT_EQ(m->slash, r.slash);
    }
}

// The marker is the expression's last match, whatever the subject: compared with every match of a
// plain search from the start, over random subjects made of the pieces markers are made of.
TEST(MultiPartGrouping, MarkerIsTheExpressionsLastMatchOnRandomSubjects)
{
    const QRegularExpression re(QString::fromLatin1(kPartMarkerCompiled));
    // The pieces mix marker fragments with a newline, a non-ASCII digit and lone surrogate halves,
    // so random joins give overlapping, partial and malformed candidates.
    const QStringList pieces = {"0", "1", "12", "/", "-", "\\", ")", "]", "(", "[", "a", " ", "\n", "1/2)", "01/02)",
                                "3-4]", "99\\99)", QString(QChar(0x0663)), QString(QChar(0xD800)), QString(QChar(0xDC00)),
                                QString::fromUtf8("\u00e9")};
    // A fixed seed draws the same 50000 subjects on every run, so a failing subject printed by the
    // assertion can be replayed.
    std::mt19937 rng(1216);
    int found = 0;
    for (int round = 0; round < 50000; ++round) {
        QString s;
        for (int n = int(rng() % 14); n > 0; --n)
            s += pieces[rng() % pieces.size()];
        QRegularExpressionMatch last;
        for (auto it = re.globalMatch(s); it.hasNext();)
            last = it.next();
        // A last match with a backslash separator means no marker at all, even when an earlier
        // match without one exists. FindPartMarker must report nothing then, not fall back to that
        // earlier match.
        const bool separated = last.hasMatch() && !last.captured().contains(QLatin1Char('\\'));
        const auto m = FindPartMarker(s);
        ASSERT_EQ(m.has_value(), separated) << s.toStdString();
        if (!m)
            continue;
        ++found;
        // Position and length must equal those of the last non-overlapping match found by
        // globalMatch.
        ASSERT_EQ(m->pos, last.capturedStart()) << s.toStdString();
        ASSERT_EQ(m->length, last.capturedLength()) << s.toStdString();
    }
    // At least 10000 of the subjects must carry a marker, so agreement is not reached on mostly
    // empty results.
    EXPECT_GT(found, 10000);
}

TEST(MultiPartGrouping, RebuiltSubjects)
{
    struct Row {
        QString first;
        QStringList further;
    };
    // The rebuilt subject keeps the text after the marker, the total text and the part's digit
    // width, e.g. "big (01/11)" goes up to "big (11/11)". The character before the marker becomes
    // the opening bracket for a round closer ("{" turns into "("), and one is inserted when the
    // marker starts the subject.
    const Row rows[] = {
        {"holiday.rar yEnc (01/12)", {"holiday.rar yEnc (02/12)", "holiday.rar yEnc (03/12)"}},
        {"a [1-4] tail", {"a [2-4] tail", "a [3-4] tail", "a [4-4] tail"}},
        {"a (1-3)", {"a (2-3)", "a (3-3)"}},
        {"a [1/2]", {"a [2/2]"}},
        {"big (01/11)", {"big (02/11)", "big (03/11)", "big (04/11)", "big (05/11)", "big (06/11)",
                         "big (07/11)", "big (08/11)", "big (09/11)", "big (10/11)", "big (11/11)"}},
        {"w {01/03)", {"w (02/03)", "w (03/03)"}},   // the character before is taken as the bracket
        {"1/3)x", {"(2/3)x", "(3/3)x"}},              // nothing before the marker
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.first.toStdString());
        const auto m = FindPartMarker(r.first);
        ASSERT_TRUE(m);
        PartSubjects p(r.first, *m);
        QStringList got;
        // next is called with found counting up from 1, as the grouping does after each part it
        // matches.
        for (int found = 1; found <= r.further.size(); ++found)
            got << p.next(found);
        EXPECT_EQ(got, r.further);
    }
}

TEST(MultiPartGrouping, SetsAndSingles)
{
    struct Row {
        const char* name;
        QStringList subjects;
        QStringList subjectList;   // expected, BEGIN/END included
        int singles;
    };
    // Expected subjectList with BEGIN/END, and how many articles stay single after removal.
    const Row rows[] = {
        {"complete", {"a (02/03)", "a (01/03)", "a (03/03)"},
         {"BEGIN", "a (01/03)", "a (02/03)", "a (03/03)", "END"}, 0},
        {"missing part", {"a (01/03)", "a (03/03)", "b"}, {}, 3},
        {"square dash", {"a [4-4]", "a [2-4]", "a [1-4]", "a [3-4]"},
         {"BEGIN", "a [1-4]", "a [2-4]", "a [3-4]", "a [4-4]", "END"}, 0},
        {"total one", {"a (1/1)"}, {}, 1},
        {"case duplicate stays single", {"a (1/2)", "A (1/2)", "a (2/2)"},
         {"BEGIN", "a (1/2)", "a (2/2)", "END"}, 1},
        {"set posted twice", {"p (1/2)", "p (2/2)", "p (1/2)", "p (2/2)"},
         {"BEGIN", "p (1/2)", "p (2/2)", "END"}, 2},
        {"part zero, above total", {"z (00/02)", "z (03/02)", "z (02/02)"}, {}, 3},
        {"never completes", {"a (11/2)", "a (12/2)"}, {}, 2},
        {"backslash", {"a (1\\2)", "a (2\\2)"}, {}, 2},
        // "{" is taken as the bracket: the rebuilt "(02/02)" sorts before the first part, where a
        // scan forward never looks, so only the set whose first part sorts first is complete
        {"part sorted before the first", {"w {01/02)", "w (01/02)", "w (02/02)"},
         {"BEGIN", "w (01/02)", "w (02/02)", "END"}, 1},
    };
    // For each row the subject lines must match, totalParts must equal the number of setList
    // lines, and bytes must hold one value per line. After removal, no remaining id may appear in
    // setList.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QList<TNewsArticle> articles = articlesOf(r.subjects);
        const MultiPartSets sets = FindMultiPartSets(articles);
        EXPECT_EQ(sets.subjectList, r.subjectList);
        EXPECT_EQ(sets.totalParts, sets.setList.size());
        ASSERT_EQ(sets.bytes.size(), size_t(sets.setList.size()));
        RemoveSetMembers(articles, sets.setList);
        EXPECT_EQ(articles.size(), r.singles);
        for (const auto& a : articles)
            EXPECT_FALSE(sets.setList.contains(a.MsgId)) << a.MsgId.toStdString();
    }
}

TEST(MultiPartGrouping, HostileSubjectsGiveNoSetAndNoCrash)
{
    QStringList subjects;
    // Subjects of 64K characters, 30000 digits, empty and bracket-only strings, a lone last part
    // "99/99)" and a first part of 99 with no others.
    subjects << QString(64 * 1024, QLatin1Char('x')) + "(01/02)" << QString(64 * 1024, QLatin1Char('(')) + "1/2)"
             << QString(30000, QLatin1Char('1')) + "/2)" << "" << "(" << "]" << "99/99)" << "(01/99)";
    QList<TNewsArticle> articles = articlesOf(subjects);
    // An empty message-id must also survive sorting and removal.
    articles[3].MsgId.clear();
    const MultiPartSets sets = FindMultiPartSets(articles);
    EXPECT_TRUE(sets.setList.isEmpty());
    RemoveSetMembers(articles, sets.setList);
    EXPECT_EQ(articles.size(), subjects.size());
}

TEST(MultiPartGrouping, SetListFilesAreCrLfLinesWithoutCounts)
{
    QList<TNewsArticle> articles = articlesOf({"a (1/2)", "a (2/2)"});
    const MultiPartSets sets = FindMultiPartSets(articles);
    // Each entry becomes one line ending in CR LF, with no count line before the list.
    EXPECT_EQ(SetListFileText(sets.setList), QByteArray("BEGIN\r\n<000000@x>\r\n<000001@x>\r\nEND\r\n"));
    EXPECT_EQ(SetListFileText(sets.subjectList), QByteArray("BEGIN\r\na (1/2)\r\na (2/2)\r\nEND\r\n"));
    // bytes has 0 for BEGIN and END and each member's value from articlesOf, 1000 and 1001.
    EXPECT_EQ(sets.bytes, (std::vector<int64_t>{0, 1000, 1001, 0}));
}

TEST(MultiPartGrouping, RandomGroupsMatchTheStepByStepForm)
{
    std::mt19937 rng(20261216);
    const QStringList names = {"holiday", "Holiday", "pics", "a", "b", "x y", "film"};
    const QStringList forms = {"(%1/%2)", "(%1-%2)", "[%1/%2]", "[%1-%2]", "{%1/%2)", "(%1\\%2)"};
    int setLines = 0, candidates = 0;
    for (int round = 0; round < 300; ++round) {
        QList<TNewsArticle> articles;
        int id = 0;
        const int posts = 1 + int(rng() % 12);
        for (int p = 0; p < posts; ++p) {
            const bool two = rng() % 2;
            // Two-digit posts get totals up to 14 and one-digit posts up to 9, so part numbers
            // reach total+1 in both widths.
            const int total = two ? 1 + int(rng() % 14) : 1 + int(rng() % 9);
            const QString name = names[rng() % names.size()] + (rng() % 3 ? " yEnc " : " ");
            const QString form = forms[rng() % forms.size()];
            // now and then the same post again with another bracket or separator
            const QString twin = rng() % 3 == 0 ? forms[rng() % forms.size()] : QString();
            const bool tail = !two && rng() % 3 == 0;
            // Parts run from 0 to total+1, so a part zero and a part above the total appear too.
            // After the one-in-eight drop, each of those is kept only half the time.
            for (int part = 0; part <= total + 1; ++part) {
                if (rng() % 8 == 0)
                    continue;   // a missing part (or none of the extra ones)
                if ((part == 0 || part == total + 1) && rng() % 2)
                    continue;
                // Two-digit posts pad to two digits to meet the end-anchored form; one-digit posts
                // use plain numbers.
                const auto num = [&](int v) { return two ? QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')) : QString::number(v); };
                for (const QString& f : {form, twin}) {
                    if (f.isEmpty())
                        continue;
                    QString s = name + f.arg(num(part), num(total)) + (tail ? " end" : "");
                    // The random number at the front of each message-id makes sorted id order
                    // unrelated to posting order; byte counts are random below 5000.
                    TNewsArticle a{"f", QStringLiteral("<%1.%2@h>").arg(rng() % 1000).arg(id++), s, int64_t(rng() % 5000), id};
                    articles.push_back(a);
                    if (rng() % 10 == 0)
                        articles.push_back(a);   // the same line twice
                }
            }
        }
        // Shuffled so that neither implementation can lean on the order in which the parts were
        // generated.
        std::shuffle(articles.begin(), articles.end(), rng);
        SCOPED_TRACE(round);
        // Both receive the same shuffled list and must agree on set lines, subject lines and,
        // after removal, the singles in order.
        const Reference want = referenceGrouping(articles);
        const MultiPartSets got = FindMultiPartSets(articles);
        ASSERT_EQ(got.setList, want.setList);
        setLines += int(got.setList.size());
        for (const auto& a : articles)
            candidates += FindPartMarker(a.Subject) && FindPartMarker(a.Subject)->part == 1;
        ASSERT_EQ(got.subjectList, want.subjectList);
        QList<TNewsArticle> left = articles;
        RemoveSetMembers(left, got.setList);
        QStringList singles;
        for (const auto& a : left)
            singles << a.MsgId;
        ASSERT_EQ(singles, want.singles);
    }
    // The rounds hold many sets, and many more first parts than complete sets.
    EXPECT_GT(setLines, 1000);
    EXPECT_GT(candidates, setLines / 4);
}
