#include "usenet/THistory.h"

#include "core/VuxIvUtils.h"

#include "platform/loader/NettleApi.h"

#include <QDateTime>

#include <array>
#include <mutex>
#include <string_view>

namespace {

// Guards every search and insert of every store.
std::mutex& historyLock()
{
    static std::mutex lock;
    return lock;
}

std::string keyOf(const QString& messageId)
{
    return Sha1Hex(messageId).toStdString();
}

// The same key as keyOf, made without allocating for the usual message-id (ASCII only): a download
// looks up every article of a group, a million of them in a large one.
class LookupKey {
public:
    explicit LookupKey(const QString& messageId)
    {
        const plat::NettleApi& nettle = plat::requiredNettleApi();
        sha1_ctx ctx;
        nettle.sha1_init(&ctx);
        std::array<uint8_t, 256> bytes;
        std::size_t n = 0;
        for (const QChar c : messageId) {
            if (c.unicode() >= 0x80) {
                const QByteArray utf8 = messageId.toUtf8();
                nettle.sha1_init(&ctx);
                nettle.sha1_update(&ctx, std::size_t(utf8.size()), reinterpret_cast<const uint8_t*>(utf8.constData()));
                n = 0;
                break;
            }
            bytes[n++] = uint8_t(c.unicode());
            if (n == bytes.size()) {
                nettle.sha1_update(&ctx, n, bytes.data());
                n = 0;
            }
        }
        nettle.sha1_update(&ctx, n, bytes.data());
        uint8_t digest[SHA1_DIGEST_SIZE];
        nettle.sha1_digest(&ctx, SHA1_DIGEST_SIZE, digest);
        static constexpr char hex[] = "0123456789ABCDEF";
        for (int i = 0; i < SHA1_DIGEST_SIZE; ++i) {
            m_text[size_t(2 * i)] = hex[digest[i] >> 4];
            m_text[size_t(2 * i + 1)] = hex[digest[i] & 15];
        }
    }
    std::string_view view() const { return {m_text.data(), m_text.size()}; }

private:
    std::array<char, 2 * SHA1_DIGEST_SIZE> m_text;
};

// The local date and time as days since 30 December 1899, the fraction being the time of day.
double localNow()
{
    const QDateTime now = QDateTime::currentDateTime();
    return double(QDate(1899, 12, 30).daysTo(now.date())) + now.time().msecsSinceStartOfDay() / 86400000.0;
}

} // namespace

THistory::THistory(const QString& folder)
    : m_tree(std::make_unique<TBPlusTree>())
{
    m_tree->Open(folder.toStdString());
}

THistory::~THistory()
{
    try {
        m_tree->Close();
    } catch (const EBPlusTreeError&) {
        // Nothing to tell at this point; the store opens again either way.
    }
}

bool THistory::Contains(const QString& MessageId, THistoryRec& Rec)
{
    const LookupKey key(MessageId);
    std::lock_guard guard(historyLock());
    bool found = false;
    m_tree->Find(key.view(), found, Rec);
    // The store compares the key itself; checking again keeps this independent of that.
    return found && Rec.Key == key.view();
}

void THistory::Add(const QString& MessageId, const QString& Text)
{
    THistoryRec rec;
    rec.Key = keyOf(MessageId);
    rec.TextDigest = Sha1Hex(Text.toUtf8().left(255)).toStdString();
    rec.TimeStamp = localNow();
    rec.Flag = false;
    std::lock_guard guard(historyLock());
    m_tree->Insert(rec);
}

QString THistory::Stats() const
{
    std::lock_guard guard(historyLock());
    return QStringLiteral("History Height: %1 Items: %2 Buckets: %3 Accesses: %4")
        .arg(m_tree->Height())
        .arg(m_tree->Items())
        .arg(m_tree->Buckets())
        .arg(m_tree->Accesses());
}

void THistory::LogStats()
{
    WriteLog(QStringLiteral("1"), 1, Stats());
}
