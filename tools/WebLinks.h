#pragma once
// The web picture grabber's pieces that need no window or network: the address fix-up, the src
// links of a page, their cleaning and joining, the sorted list of URLs to fetch, and the file name
// a URL is saved under.
#include <QString>
#include <QStringList>
#include <QUrl>

#include <string>

// An address as typed or found: blanks trimmed; "http://" in front unless its upper case holds "HTTP".
QString FixWebAddress(const QString& Address);

// Every match of the src pattern in Body, in order: "src=" in any case, optional white space, at
// least one character (line breaks too), as few as possible, up to and including the first double
// quote, "|" or single quote. Found in one linear pass, whatever the length of a value.
QStringList FindSrcMatches(const QString& Body);
// The pattern as a regular expression (with "." matching line breaks); FindSrcMatches gives its
// matches.
inline const char* const kSrcPattern = "(?i)src=\\s*.+?[\"|']";

// A match made a link: the first "src" in any case and everything before it removed, then every
// double quote, "=" and single quote, then blanks at both ends.
QString CleanSrcLink(const QString& Match);

// The link resolved against the page's URL as a standard relative reference (port kept); an
// invalid URL when the result is not http or https.
QUrl JoinWebLink(const QUrl& Page, const QString& Link);

// The part of the URL's path after its last "/", as the URL holds it (percent-encoded), without
// query or fragment.
QString DocumentPart(const QUrl& Url);

// The name a URL's body is saved under: its document part percent-decoded, cut after its last "/"
// or "\", made a safe file name; "" when nothing usable is left (not saved).
std::string WebTargetName(const QUrl& Url);

// The URLs of a page's matches, each cleaned and joined, empty links, those with an empty document part and
// those not http or https left out, sorted and without duplicates (both ignoring case), at most
// MaxLinks of them.
QStringList WebLinkList(const QUrl& Page, const QStringList& Matches, int MaxLinks = 10000);
