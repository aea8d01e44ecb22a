#include "usenet/THistory.h"

#include "core/VuxIvUtils.h"

#include <QDateTime>

#include <mutex>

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
    const std::string key = keyOf(MessageId);
    std::lock_guard guard(historyLock());
    bool found = false;
    THistoryRec rec;
    m_tree->Find(key, found, rec);
    // The store compares the key itself; checking again keeps this independent of that.
    if (!found || rec.Key != key)
        return false;
    Rec = std::move(rec);
    return true;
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
