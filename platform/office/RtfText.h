#pragma once
// A small reader for rich text files: the subset simple documents use (paragraphs and line breaks,
// bold, italic and underline, tabs, the escaped characters \'hh in Windows-1252 and \uN), turned into
// HTML for a text view. Font and colour tables, pictures and other destinations ("\*" groups) are
// skipped. Any bytes are safe: unknown words are ignored, unbalanced groups end at the end of the
// data, and nesting is bounded.
#include <QByteArray>
#include <QString>

namespace plat {

QString rtfToHtml(const QByteArray& rtf);

} // namespace plat
