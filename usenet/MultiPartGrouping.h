#pragma once
// Finding complete multi-part posts among one group's articles.
//
// A multi-part post is a file cut into articles whose subjects differ only in a part marker such as
// "(01/10)", "(2-5)" or "[3/4]". The marker of a first part is found with kPartMarker (the last
// match in the subject wins); the subject every further part must carry is rebuilt from it, and a
// set is kept only when all of its parts are there.
//
// The work is done with hash look-ups and one sort, of the first parts only, so a group of a
// million articles is grouped in about a second: the subjects are collected into a hash that ignores
// ASCII case (the first article of each subject is the one collected; the others stay single
// articles), and each expected subject is looked up there and must match exactly. A part is accepted
// only when its subject sorts after the part found before it, which is where a scan forward through
// the sorted subjects would meet it; sets come in the sorted order of their first parts. Sorting and
// comparing use plat::compareStrings without case, as everywhere else.
//
// Limits that follow from the expression: a set has at most 99 parts (two digits), and unpadded
// markers such as "(1/10)" never match.
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// Overview line of one article of the group being fetched.
struct TNewsArticle {
    QString From;
    QString MsgId;
    QString Subject;
    int64_t ByteCount = 0;
    int64_t ArticleNumber = 0;
};
// Its members move by their bytes, so a list of a million articles grows without moving each one.
Q_DECLARE_TYPEINFO(TNewsArticle, Q_RELOCATABLE_TYPE);

namespace news {

// The part-marker expression as written; kPartMarkerCompiled is the form handed to PCRE, with "$"
// meaning the very end of the subject (PCRE's "$" also matches before a final line feed).
inline constexpr char kPartMarker[] = R"(\d{2}(/|-|\\)\d{2}(\)|\])$|\d{1}(/|-|\\)\d{1}(\)|\]))";
static_assert(sizeof(kPartMarker) - 1 == 52);
inline constexpr char kPartMarkerCompiled[] = R"(\d{2}(/|-|\\)\d{2}(\)|\])\z|\d{1}(/|-|\\)\d{1}(\)|\]))";

// The last match of kPartMarker in a subject and what it says.
struct PartMarker {
    qsizetype pos = 0;      // 0-based index of the match (its 1-based position P is pos + 1)
    qsizetype length = 0;
    QString partText;       // the digits before the separator
    QString totalText;      // the digits after it, without the bracket
    int part = 0;
    int total = 0;
    bool round = false;     // closed by ")" (else "]")
    bool slash = false;     // separated by "/" (else "-")
};

// nullopt when the subject holds no marker, or when its last marker is separated by a backslash
// (such a subject starts no set).
std::optional<PartMarker> FindPartMarker(QStringView subject);

// The rebuilt subjects of a first part's further parts.
class PartSubjects {
public:
    // subject must be the one marker was found in.
    PartSubjects(const QString& subject, const PartMarker& marker);
    // The subject part found + 1 must carry, after `found` parts. Calls go found = 1, 2, ...: the
    // zero padding of each part text follows the one before it.
    QString next(int found);
    // The same, in a buffer of this object's that the next call overwrites.
    QStringView nextView(int found);
    const QString& base() const { return m_base; }

private:
    QString m_base;          // the subject without the bracket before the marker and the marker
    qsizetype m_insertAt;    // where the new marker goes into m_base
    qsizetype m_prevPartWidth;
    QString m_total;
    bool m_round, m_slash;
    QString m_subject;       // what nextView returned last
};

// One group's complete sets: for each set "BEGIN", the message-ids of its parts in part order and
// "END" (setList), the parts' subjects at the same indexes (subjectList) and each line's byte count
// (0 for the marker lines).
struct MultiPartSets {
    QStringList setList;
    QStringList subjectList;
    std::vector<int64_t> bytes;
    int totalParts = 0;   // lines of setList
};

// Called with each article's index while the subjects are collected; false stops the work (the sets
// found are then those of the articles collected so far).
using ProgressFn = std::function<bool(qsizetype index)>;

MultiPartSets FindMultiPartSets(const QList<TNewsArticle>& articles, const ProgressFn& progress = {});

// The comparison the article list is sorted by: message-ids without regard to ASCII case.
int CompareMessageIds(const QString& a, const QString& b);

// Sorts articles by message-id and removes, for each message-id line of setList, one article with
// exactly that id. progress gets each line's index (the marker lines included).
void RemoveSetMembers(QList<TNewsArticle>& articles, const QStringList& setList, const ProgressFn& progress = {});

// The set list or subject list as written to the parts folder: one line each, CR LF.
QByteArray SetListFileText(const QStringList& lines);

} // namespace news
