#include "tools/WebLinks.h"

#include "platform/fs/SafeName.h"
#include "platform/net/HttpClient.h"
#include "platform/strings/StringList.h"


QString FixWebAddress(const QString& Address)
{
    const QString a = Address.trimmed();
    if (a.isEmpty() || a.toUpper().contains(QLatin1String("HTTP")))
        return a;
    return QStringLiteral("http://") + a;
}

namespace {

// "src=" at At, in any case as the pattern compares it: in Unicode the long s (U+017F) is one of
// the cases of "s".
bool srcAt(QStringView Body, qsizetype At)
{
    if (At + 4 > Body.size())
        return false;
    const char16_t s = Body[At].unicode(), r = Body[At + 1].unicode(), c = Body[At + 2].unicode();
    return (s == u's' || s == u'S' || s == 0x017F) && (r == u'r' || r == u'R') && (c == u'c' || c == u'C')
           && Body[At + 3] == u'=';
}

// The pattern's "\s": the ASCII blanks (tab, line feed, vertical tab, form feed, carriage return, space).
bool blank(QChar C)
{
    const char16_t c = C.unicode();
    return c == u' ' || (c >= 0x09 && c <= 0x0D);
}

bool linkEnd(QChar C)
{
    return C == u'"' || C == u'|' || C == u'\'';
}

} // namespace

// The pattern scanned by hand, in one pass: a regular-expression engine walks the lazy ".+?" one
// step per character and gives up (as if nothing matched) on a long enough value, which would drop
// every link after it. The result is the pattern's, backtracking included: the blanks after "=" are
// taken, then one character, then everything up to the first end; when no end follows, the last
// blank is given back as the one character, so an end right after the blanks still closes the match.
QStringList FindSrcMatches(const QString& Body)
{
    QStringList matches;
    const QStringView text(Body);
    const qsizetype n = text.size();
    qsizetype at = 0;
    while (at + 4 <= n) {
        if (!srcAt(text, at)) {
            ++at;
            continue;
        }
        const qsizetype value = at + 4;
        qsizetype p = value;
        while (p < n && blank(text[p]))
            ++p;
        qsizetype end = p + 1;
        while (end < n && !linkEnd(text[end]))
            ++end;
        if (end >= n)
            end = p > value && p < n && linkEnd(text[p]) ? p : -1;
        // No end after this "src=": none after a later one either.
        if (end < 0)
            break;
        matches << Body.mid(at, end + 1 - at);
        at = end + 1;
    }
    return matches;
}

QString CleanSrcLink(const QString& Match)
{
    const int at = Match.indexOf(QLatin1String("src"), 0, Qt::CaseInsensitive);
    QString link = at < 0 ? Match : Match.mid(at + 3);
    link.remove(QLatin1Char('"'));
    link.remove(QLatin1Char('='));
    link.remove(QLatin1Char('\''));
    return link.trimmed();
}

QUrl JoinWebLink(const QUrl& Page, const QString& Link)
{
    const QUrl joined = Page.resolved(QUrl(Link, QUrl::TolerantMode));
    return plat::HttpClient::isFetchable(joined) ? joined : QUrl();
}

QString DocumentPart(const QUrl& Url)
{
    const QString path = Url.path(QUrl::FullyEncoded);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

std::string WebTargetName(const QUrl& Url)
{
    QByteArray name = QByteArray::fromPercentEncoding(DocumentPart(Url).toUtf8());
    const qsizetype cut = std::max(name.lastIndexOf('/'), name.lastIndexOf('\\'));
    if (cut >= 0)
        name = name.mid(cut + 1);
    return plat::sanitizeFileName(std::string_view(name.constData(), std::size_t(name.size())));
}

QStringList WebLinkList(const QUrl& Page, const QStringList& Matches, int MaxLinks)
{
    plat::StringList urls(true, plat::Duplicates::Ignore, false);
    for (const QString& match : Matches) {
        if (urls.count() >= MaxLinks)
            break;
        const QString link = CleanSrcLink(match);
        if (link.isEmpty())
            continue;
        const QUrl url = JoinWebLink(Page, link);
        if (url.isValid() && !DocumentPart(url).isEmpty())
            urls.add(url.toString(QUrl::FullyEncoded));
    }
    QStringList list;
    list.reserve(urls.count());
    for (int i = 0; i < urls.count(); ++i)
        list << urls[i];
    return list;
}
