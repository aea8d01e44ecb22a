#pragma once
// The download history: which Usenet articles have been handled already, so that later downloads
// pass them over. Each handled article is one record in the history store (TBPlusTree), filed
// under the SHA-1 of its message-id (angle brackets included) and holding the SHA-1 of a text
// (the attachment's file name, or nothing) and the local time of the insert.
//
// Contains and Add may be called from any thread: one lock, shared by every THistory, makes each
// call atomic. Store errors (EBPlusTreeError) reach the caller; the lock is released.
#include "usenet/TBPlusTree.h"

#include <QString>

#include <memory>

class THistory {
public:
    // Opens the store in folder; the folder and both files are made when missing. Throws
    // EBPlusTreeError when the store exists but cannot be used (damaged, in use elsewhere).
    explicit THistory(const QString& folder);
    ~THistory();
    THistory(const THistory&) = delete;
    THistory& operator=(const THistory&) = delete;

    // True when an article with this message-id has been recorded; Rec then holds its record.
    bool Contains(const QString& MessageId, THistoryRec& Rec);
    // Records the article. Text counts only through its digest, taken over its first 255 bytes.
    // A message-id recorded before is recorded again.
    void Add(const QString& MessageId, const QString& Text);
    // Writes the statistics line to the debug log.
    void LogStats();
    // "History Height: h Items: n Buckets: b Accesses: a"
    QString Stats() const;

private:
    std::unique_ptr<TBPlusTree> m_tree;
};
