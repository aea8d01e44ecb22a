// The grabber's link pipeline as tables: the address fix-up, the src matches, their cleaning, the
// joining against the page, the list's order and duplicates, and the saved names.
#include "tools/WebLinks.h"

#include "platform/fs/SafeName.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace {

QString q(const char* s)
{
    return QString::fromUtf8(s);
}

TEST(WebLinks, AddressFixUp)
{
    const std::pair<const char*, const char*> cases[] = {
        {"example.org/a.html", "http://example.org/a.html"},
        {"  example.org  ", "http://example.org"},
        {"http://example.org/", "http://example.org/"},
        {"HtTpS://example.org/", "HtTpS://example.org/"},
        {"example.org/http-guide", "example.org/http-guide"},   // "HTTP" anywhere: as it stands
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(FixWebAddress(q(in)), q(out)) << in;
}

TEST(WebLinks, MatchesAndCleaning)
{
    struct Case {
        const char* body;
        std::vector<const char*> links;   // cleaned
    } cases[] = {
        {R"(<img src="a.jpg"><img src='b.gif'>)", {"a.jpg", "b.gif"}},
        {R"(<img src = "c.png">)", {}},                 // a blank before "=": no match
        {R"(<img src= "c.png">)", {"c.png"}},
        {R"(<img SRC="d.jpg">)", {"d.jpg"}},
        {R"(<img src=e.jpg alt="x">)", {"e.jpg alt"}},  // unquoted: up to the next quote
        {"<img src=\n\"f.jpg\">", {"f.jpg"}},           // across lines
        {"<img src=\"g\nh.jpg\">", {"g\nh.jpg"}},
        {R"(<img src="">)", {""}},
        {R"(<img src="x|y.jpg">)", {"x|"}},             // "|" ends a match too (and stays)
        {R"(no links here)", {}},
    };
    for (const Case& c : cases) {
        QStringList cleaned;
        for (const QString& m : FindSrcMatches(q(c.body)))
            cleaned << CleanSrcLink(m);
        QStringList expected;
        for (const char* l : c.links)
            expected << q(l);
        EXPECT_EQ(cleaned, expected) << c.body;
    }
    EXPECT_EQ(CleanSrcLink(q(R"(xSrC=" 'a=b'.jpg" )")), q("ab.jpg"));
    EXPECT_EQ(QString::fromLatin1(kSrcPattern).size(), 19);
}

// The scanner gives what the pattern gives, backtracking and Unicode case included, on bodies small
// enough for the expression engine.
TEST(WebLinks, TheScannerMatchesWhatThePatternMatches)
{
    const QRegularExpression re(QString::fromLatin1(kSrcPattern), QRegularExpression::DotMatchesEverythingOption);
    const char16_t* bodies[] = {
        u"<img src=\"a.jpg\"><img src='b.gif'>",
        u"src=\"\"",
        u"src=  \"",                // no end after the quote: the last blank is the one character
        u"src= '",
        u"src=\"",                  // no blank to give back: no match
        u"src=   ",
        u"src=",
        u"src=x",
        u"src=\t\n\v\f\r|tail",
        u"src=\u00a0\"a\"",         // no-break space: not a blank of the pattern
        u"src=\u0085\"a\"",
        u"\u017frc=\"long s\" SRC='up' sRc=|mixed|",
        u"src=\"a.jpg\" src=  \"",
        u"src=\"no end src=\"b.jpg\"",
        u"srcsrc=src=src=\"x\"",
        u"src=\"\U0001F600.jpg\"",
        u"src=\U0001F600\"",
        u"src=='x'",
        u"",
    };
    for (const char16_t* b : bodies) {
        const QString body = QString::fromUtf16(b);
        QStringList expected;
        for (auto it = re.globalMatch(body); it.hasNext();)
            expected << it.next().captured(0);
        EXPECT_EQ(FindSrcMatches(body), expected) << body.toStdString();
    }
}

// An inline picture of 12,000,000 characters ends no list: every link after it is found, in order.
TEST(WebLinks, AHugeValueIsFollowedByEveryLinkAfterIt)
{
    QString body = QStringLiteral("<html><img src=\"data:image/png;base64,");
    const qsizetype prefix = body.size();
    body += QString(12'000'000, QLatin1Char('A'));
    body += QStringLiteral("\">");
    for (int i = 0; i < 100; ++i)
        body += QStringLiteral("<img src=\"p%1.jpg\">\n").arg(i);
    const QStringList matches = FindSrcMatches(body);
    ASSERT_EQ(matches.size(), 101);
    EXPECT_EQ(matches[0].size(), prefix - body.indexOf(QLatin1String("src=")) + 12'000'000 + 1);
    EXPECT_TRUE(matches[0].startsWith(QLatin1String("src=\"data:image/png;base64,AAAA")));
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(matches[i + 1], QStringLiteral("src=\"p%1.jpg\"").arg(i));
}

TEST(WebLinks, JoiningAndTheListOfUrls)
{
    const QUrl page(q("http://host:8080/a/page.html"));
    const std::pair<const char*, const char*> joins[] = {
        {"img/x.gif", "http://host:8080/a/img/x.gif"},
        {"/x.gif", "http://host:8080/x.gif"},
        {"../x.gif", "http://host:8080/x.gif"},
        {"https://other/y.jpg", "https://other/y.jpg"},
        {"HTTP://other/z.jpg", "http://other/z.jpg"},
        {"//cdn/w.jpg", "http://cdn/w.jpg"},
        {"file:///etc/passwd", ""},
        {"data:image/png;base64,AAAA", ""},
        {"ftp://host/x.jpg", ""},
    };
    for (const auto& [link, url] : joins)
        EXPECT_EQ(JoinWebLink(page, q(link)).toString(), q(url)) << link;

    const QStringList matches = FindSrcMatches(q(R"(<img src="img/x.gif"><img src="IMG/X.GIF"><img src="img/">)"
                                                 R"(<img src="b.jpg"><img src=""><img src="file:///x.jpg"><img src="A.png">)"));
    EXPECT_EQ(WebLinkList(page, matches),
              (QStringList{q("http://host:8080/a/A.png"), q("http://host:8080/a/b.jpg"), q("http://host:8080/a/img/x.gif")}));
    EXPECT_EQ(WebLinkList(page, matches, 2).size(), 2);
}

TEST(WebLinks, SavedNamesAreSafe)
{
    const std::string longName = std::string(300, 'n') + ".jpg";
    const std::pair<std::string, std::string> cases[] = {
        {"http://h/a/img/x.gif", "x.gif"},
        {"http://h/a/x.jpg?size=2#top", "x.jpg"},
        {"http://h/..%2F..%2Fx.jpg", "x.jpg"},
        {"http://h/a%2f..%2fb.jpg", "b.jpg"},
        {"http://h/a%5C..%5Cc.jpg", "c.jpg"},
        {"http://h/%2e%2e", ""},
        {"http://h/%00.jpg", ".jpg"},   // the NUL goes; the leading "." then becomes "_"
        {"http://h/a%01%1Fb.jpg", "ab.jpg"},
        {"http://h/.hidden.jpg", "_hidden.jpg"},
        {"http://h/dir/", ""},
        {"http://h/%E2%82%AC.jpg", "\xE2\x82\xAC.jpg"},
        {"http://h/" + longName, ""},   // checked below
    };
    for (const auto& [url, name] : cases) {
        const std::string got = WebTargetName(QUrl(QString::fromStdString(url)));
        if (url.size() > 200) {
            EXPECT_TRUE(plat::isSafeFileName(got));
            EXPECT_LE(got.size(), plat::kMaxFileNameBytes);
            EXPECT_TRUE(got.ends_with(".jpg"));
            continue;
        }
        if (name == ".jpg") {
            EXPECT_EQ(got, "_jpg") << url;
            continue;
        }
        EXPECT_EQ(got, name) << url;
        EXPECT_TRUE(got.empty() || plat::isSafeFileName(got)) << url;
    }
}

} // namespace
