// Random overview text through the overview parse, the multi-part grouping and the member removal
// must not crash, and the result must hold together: each set is "BEGIN", its parts, "END"; the set
// list and the subject list have the same length; each message-id line removes one article with
// that id, and nothing else is removed.
#include "platform/net/NntpClient.h"
#include "platform/strings/TextBlocks.h"
#include "usenet/MultiPartGrouping.h"

#include <QHash>

#include <algorithm>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    QList<TNewsArticle> articles;
    plat::TextBlocks texts;   // the texts kept as the download job keeps them
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        plat::NntpOverview ov;
        if (plat::parseOverviewLine(text.substr(start, end - start), ov) && !ov.messageId.empty())
            articles.push_back({texts.fromUtf8(ov.from), texts.fromUtf8(ov.messageId), texts.fromUtf8(ov.subject),
                                ov.bytes, ov.number});
        start = end + 1;
    }
    const news::MultiPartSets sets = news::FindMultiPartSets(articles);
    if (sets.setList.size() != sets.subjectList.size() || sets.totalParts != sets.setList.size() ||
        sets.bytes.size() != size_t(sets.setList.size()))
        std::abort();
    bool inSet = false;
    for (const QString& line : sets.setList) {
        if (line == QLatin1String("BEGIN")) {
            if (inSet)
                std::abort();
            inSet = true;
        } else if (line == QLatin1String("END")) {
            if (!inSet)
                std::abort();
            inSet = false;
        }
    }
    if (inSet)
        std::abort();
    // Each message-id line takes away one article carrying exactly that id, while there is one.
    QHash<QString, qsizetype> carried, named;
    for (const auto& a : articles)
        ++carried[a.MsgId];
    for (const QString& line : sets.setList)
        if (line != QLatin1String("BEGIN") && line != QLatin1String("END"))
            ++named[line];
    news::RemoveSetMembers(articles, sets.setList);
    QHash<QString, qsizetype> left;
    for (const auto& a : articles)
        ++left[a.MsgId];
    for (auto it = carried.cbegin(); it != carried.cend(); ++it)
        if (left.value(it.key()) != std::max<qsizetype>(0, it.value() - named.value(it.key())))
            std::abort();
    return 0;
}
