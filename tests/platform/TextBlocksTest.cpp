#include "platform/strings/TextBlocks.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QThread>

#include <string>
#include <vector>

using namespace plat;

namespace {

// What a string made from the blocks must be in every way a caller can see: the text Qt makes of
// the same bytes, terminated, and its own after its neighbours change or go.
void expectText(const QString& s, const QString& want)
{
    EXPECT_EQ(s, want);
    EXPECT_EQ(s.size(), want.size());
    EXPECT_EQ(s.utf16()[s.size()], 0);
}

} // namespace

TEST(TextBlocks, StringsAreTheirOwnTextsWhateverTheirNeighboursDo)
{
    const std::vector<std::string> inputs = {
        "Re: holiday pictures (01/10)",
        "",
        "<part1.23@news.example.com>",
        "caf\xc3\xa9 \xe2\x82\xac",          // UTF-8
        "broken \xff\xfe bytes \xc3",       // not UTF-8: replacement characters, as Qt makes them
        std::string(TextBlocks::kBlockChars + 10, 'x'),   // longer than a block
        std::string(TextBlocks::kBlockChars - 40, 'y'),   // fills most of a block: the next starts one
        "after the long ones",
    };
    std::vector<QString> made, want;
    {
        TextBlocks blocks;
        for (int round = 0; round < 3; ++round)
            for (const std::string& in : inputs) {
                made.push_back(blocks.fromUtf8(in));
                want.push_back(QString::fromUtf8(in.data(), qsizetype(in.size())));
            }
        made.push_back(blocks.copy(u"copied \u00e9"));
        want.push_back(QStringLiteral("copied \u00e9"));
    }   // the store goes first: its strings stay
    for (size_t i = 0; i < made.size(); ++i)
        expectText(made[i], want[i]);

    // A changed string copies itself out; its neighbours in the block keep their texts.
    made[0].append(QStringLiteral(" and more"));
    made[2][1] = u'P';
    made[3].truncate(2);
    want[0] += QStringLiteral(" and more");
    want[2][1] = u'P';
    want[3].truncate(2);
    for (size_t i = 0; i < made.size(); ++i)
        expectText(made[i], want[i]);

    // With every neighbour gone, the last string of a block still reads and grows as its own.
    QString last = made[2];
    made.clear();
    last += QStringLiteral("!");
    expectText(last, want[2] + QStringLiteral("!"));
}

TEST(TextBlocks, StringsMadeOnOneThreadAreReadAndDroppedOnAnother)
{
    std::vector<QString> made;
    TextBlocks blocks;
    for (int i = 0; i < 20000; ++i)
        made.push_back(blocks.fromUtf8("subject " + std::to_string(i)));
    std::vector<QString> moved = made;   // shares every block with the thread's copies
    QThread* reader = QThread::create([&moved] {
        for (size_t i = 0; i < moved.size(); ++i)
            ASSERT_EQ(moved[i], QStringLiteral("subject %1").arg(i));
        moved.clear();
    });
    reader->start();
    for (int i = 0; i < 20000; ++i)   // the store goes on filling while the other thread reads
        made.push_back(blocks.fromUtf8("later " + std::to_string(i)));
    reader->wait();
    delete reader;
    for (int i = 0; i < 20000; ++i)
        ASSERT_EQ(made[size_t(20000 + i)], QStringLiteral("later %1").arg(i));
}
