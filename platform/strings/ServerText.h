#pragma once
// Text from outside the program (a server's answer, a page's link, a header) made fit for a box, a
// label, a status panel or the log.
//
// escapedControls writes control characters (NUL among them), the Unicode line and paragraph
// separators and the bidirectional controls as \xNN or \uNNNN (and, when asked, a backslash as
// \\): no text can end a line early, cut a C string short, or reorder what is shown around it.
// shownServerText escapes the same way and shortens the result to at most maxChars characters
// followed by "…", never splitting a character or an escape.
#include <QString>
#include <QStringView>

namespace plat {

inline constexpr qsizetype kShownServerTextChars = 200;

QString escapedControls(QStringView text, bool escapeBackslash = false);
QString shownServerText(QStringView text, qsizetype maxChars = kShownServerTextChars);

} // namespace plat
