#pragma once
// The group-list files of the newsgroup window and the registry values that remember the saved lists.
//
// Files live in the group-list folder, installation folder + "news/newsgroups/":
//   - <server>.ngx: every group of one server, one name a line, CR LF, ascending without regard to
//     case and without duplicates (names equal but for case count as one);
//   - *.dwn and *.upl: the download and upload lists, one name a line, CR LF, wherever the user saved
//     them.
// Every file is written through a temporary file and a rename, so a failed write leaves the old one.
// A server's file name is made only for names that pass IsValidNewsServerName, which keeps them
// inside the folder.
//
// Group names come from the server's LIST reply: the text of a line up to its first blank. A name
// that is empty, longer than kMaxGroupName or holds a control character (CR or LF would break the
// file's lines) is refused.
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

inline constexpr int kMaxGroupName = 512;

// "" when the installation folder is unknown.
QString GroupListFolder(const QString& InstallFolder);
// Folder + Server + ".ngx"; "" for a server name that is refused or without a folder.
QString GroupListFile(const QString& Folder, const QString& Server);
// The server a chooser's file name stands for: the name without its first ".ngx" (case-sensitive;
// a name without one is taken whole); "" when that is not a valid server name.
QString ServerOfGroupListFile(const QString& FileName);

// The group name of one LIST line, or "" when the line gives none that is accepted.
QString GroupNameOfListLine(QStringView Line);

// Ascending without regard to case; of names equal but for case the first one stays.
void SortUniqueGroups(QStringList& Names);

// Which names of a growing list were seen before without regard to case (QString::toCaseFolded
// equal). Only each name's index and the hash of its folded form are kept: no second string a name,
// and growing moves slots without reading a name again, so 10^5 names received a batch at a time
// cost no long pause.
class ReceivedGroupNames {
public:
    // True when no name before Names[Index] equals it without regard to case; it is then counted.
    // Names[0 .. Index) must be the names this was asked about before, in order, and the ones it
    // answered false for not kept.
    bool Add(const QStringList& Names, qsizetype Index);
    void Clear();

private:
    struct Slot {
        size_t hash = 0;
        qsizetype index = -1;
    };
    std::vector<Slot> FSlots;
    qsizetype FCount = 0;
};

// Reads a file of names (CR LF or LF lines, blank lines passed over). False when it cannot be read;
// Names is then left empty.
bool ReadNameFile(const QString& Path, QStringList& Names);
// Writes the names with CR LF through a temporary file and a rename; creates the folder when
// missing. A link at the name is replaced, never written through. False when anything failed (the
// old file is then untouched), with the file and the reason in Error.
bool WriteNameFile(const QString& Path, const QStringList& Names, QString* Error = nullptr);

// The paths of a server's saved lists: the values of the subkey Kind ("Download" or "Upload") of the
// server's key. Missing keys and mistyped values give nothing.
QStringList SavedListPaths(const QString& Server, const QString& Kind);
// Adds Path to the saved lists of the server: the subkey is written again with the paths sorted
// without regard to case, without duplicates, as Prefix + index from 0 ("Dwn0", "Upl3").
bool RememberListPath(const QString& Server, const QString& Kind, const QString& Prefix, const QString& Path);

// The filter's expression: "^" + text (lower case) when matching from the start, else "." + text.
// Each match is bounded, so that no pattern can make one name take long.
QRegularExpression GroupFilterExpression(const QString& Text, bool FromStart);

// The walk of the filter over sorted names: it finds the first unbroken run of names that match,
// [first, last), and can be run in steps so that a long list never holds up the caller.
class GroupFilterRun {
public:
    GroupFilterRun() = default;
    GroupFilterRun(const QStringList& Names, QRegularExpression Re);
    // Tests up to Count more names; true once the walk is over.
    bool Step(qsizetype Count);
    bool Done() const { return FDone; }
    // The run found; {0, 0} when none matched or the expression is invalid.
    std::pair<qsizetype, qsizetype> Run() const;

private:
    QStringList FNames;   // shared with the caller's list, not copied
    QRegularExpression FRe;
    qsizetype FPos = 0;
    qsizetype FFirst = -1;
    qsizetype FLast = -1;
    bool FDone = true;
};

// The whole walk at once.
std::pair<qsizetype, qsizetype> FirstRunOfMatches(const QStringList& Names, const QRegularExpression& Re);
