#include "core/VuxIvUtils.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/Sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <thread>

using testsupport::SandboxTest;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Installs a fixed clock for the duration of one test.
struct FixedLogClock {
    explicit FixedLogClock(const QDateTime& t) { SetLogClock([t] { return t; }); }
    ~FixedLogClock() { SetLogClock({}); }
};

} // namespace

TEST(Sha1Hex, KnownVectors)
{
    const struct { QByteArray in; const char* hex; } cases[] = {
        {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
        {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
        {QByteArray(1000000, 'a'), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
        {QByteArray("a\0b", 3), "4A3DEC2D1F8245280855C42DB0EE4239F917FDB8"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Sha1Hex(c.in), QString::fromLatin1(c.hex)) << c.in.left(20).toStdString();
    // Text is hashed as its UTF-8 bytes.
    EXPECT_EQ(Sha1Hex(QStringLiteral("abc")), QStringLiteral("A9993E364706816ABA3E25717850C26C9CD0D89D"));
}

TEST_F(SandboxTest, WriteLogLevelsAndFormat)
{
    FixedLogClock clock(QDateTime(QDate(2004, 12, 24), QTime(9, 5, 1)));
    const QString log = sandbox.path("logs/Pivora-Debug.txt");

    WriteLog("1", 4, "statistics", log);   // nothing written, file created
    ASSERT_TRUE(QFileInfo::exists(log));
    EXPECT_EQ(readAll(log), QByteArray());

    WriteLog("1", 1, "History database online", log);
    WriteLog("1", 2, "careful", log);
    WriteLog("1", 3, "History database failed", log);
    WriteLog("1", 0, "ignored", log);
    WriteLog("", 1, "empty tag", log);      // the tag field is at least one character wide
    WriteLog("1", -1, "nothing", log);
    EXPECT_EQ(readAll(log),
              QByteArray("12/24/2004 [09:05:01] 1:info: History database online\r\n"
                         "12/24/2004 [09:05:01] 1:warn: careful\r\n"
                         "12/24/2004 [09:05:01] 1:crit: History database failed\r\n"
                         "\r\n"
                         "12/24/2004 [09:05:01]  :info: empty tag\r\n"));
}

TEST_F(SandboxTest, WriteLogUsesCurrentFolderAndSwallowsErrors)
{
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir().mkpath(sandbox.path("cwd")));
    ASSERT_TRUE(QDir::setCurrent(sandbox.path("cwd")));
    WriteLog("1", 1, "here");
    QDir::setCurrent(before);
    EXPECT_TRUE(readAll(sandbox.path("cwd/Pivora-Debug.txt")).endsWith(" 1:info: here\r\n"));

    // A folder that does not exist, and a path that is a folder: nothing happens, nothing throws.
    WriteLog("1", 1, "lost", sandbox.path("missing") + "/no/such/dir/log.txt");
    WriteLog("1", 1, "lost", sandbox.root());
}

TEST_F(SandboxTest, WriteLogFromTwoThreadsKeepsEveryLineWhole)
{
    const QString log = sandbox.path("threads.txt");
    auto writer = [&](const char* who) {
        for (int i = 0; i < 1000; ++i)
            WriteLog("1", 1, QStringLiteral("%1 line %2 ").arg(QLatin1String(who)).arg(i) + QString(100, QChar('x')), log);
    };
    std::thread a(writer, "A"), b(writer, "B");
    a.join();
    b.join();

    const QList<QByteArray> lines = readAll(log).split('\n');
    ASSERT_EQ(lines.size(), 2001);   // the last piece after the final line break is empty
    EXPECT_TRUE(lines.last().isEmpty());
    int perWriter[2] = {0, 0};
    const QByteArray tail = ' ' + QByteArray(100, 'x') + '\r';
    for (int i = 0; i < 2000; ++i) {
        const QByteArray& l = lines[i];
        ASSERT_TRUE(l.endsWith(tail)) << i;
        const int at = l.indexOf(" 1:info: ");
        ASSERT_EQ(at, 21) << l.toStdString();
        const char who = l.at(at + 9);
        ASSERT_TRUE(who == 'A' || who == 'B');
        ++perWriter[who - 'A'];
    }
    EXPECT_EQ(perWriter[0], 1000);
    EXPECT_EQ(perWriter[1], 1000);
}
