#include "tools/WebLinks.h"

#include "platform/fs/SafeName.h"
#include "platform/net/HttpClient.h"
#include "platform/strings/StringList.h"

#include <QRegularExpression>

QString FixWebAddress(const QString& Address)
{
    const QString a = Address.trimmed();
    if (a.isEmpty() || a.toUpper().contains(QLatin1String("HTTP")))
        return a;
    return QStringLiteral("http://") + a;
}

QStringList FindSrcMatches(const QString& Body)
{
    static const QRegularExpression re(QString::fromLatin1(kSrcPattern), QRegularExpression::DotMatchesEverythingOption);
    QStringList matches;
    for (auto it = re.globalMatch(Body); it.hasNext();)
        matches << it.next().captured(0);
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
