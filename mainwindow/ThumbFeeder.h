#pragma once
// Feeds the thumbnail list with thumbnails: it watches the list's model, asks the thumbnail pool for
// the picture files it lists (the rows on screen first) and puts what comes back into the rows.
//
// The model's rows shift when files come and go, so a result finds its row by the file's path when
// it arrives; a result for a file no longer listed (or of a folder left since) is dropped. A new
// folder, or a fill of the list from nothing, starts the pool afresh (the old folder's queue is
// dropped and its late results are discarded). When the list follows a change of its folder, only
// files that are new, or whose size or time changed since they were asked for, are asked for again.
#include "core/MainSettingsTarget.h"
#include "core/ThumbnailPool.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <cstdint>

class TThumbList;
class TThumbModel;

class TThumbFeeder : public QObject {
    Q_OBJECT
public:
    // Workers: as TThumbnailPool takes them (0: one per core).
    explicit TThumbFeeder(TThumbList* List, QObject* parent = nullptr, int Workers = 0);
    ~TThumbFeeder() override;

    // Another thumbnail size, background or cache choice: every listed picture is made again.
    void SetOptions(const TThumbnailOptions& Options);
    const TThumbnailOptions& Options() const { return FPool->Options(); }
    // The pool's options as the thumbnail preferences ask for them (size, stretching small pictures,
    // where the disk cache lives and whether it is read and written); the rest is kept from Base.
    static TThumbnailOptions OptionsFor(const ThumbListOptions& Prefs, TThumbnailOptions Base);

    // The pool (its counters tell how many files were decoded or came from a cache).
    TThumbnailPool* Pool() const { return FPool; }

    // True for the extensions (upper case with the dot) of picture files: the list's viewable
    // extensions other than the media ones. Only such rows (and, when the list scans by contents,
    // rows it admitted for their contents) get a thumbnail.
    static bool IsPictureExtension(const QString& ExtensionUpper);

private:
    void RowsInserted(int First, int Last);
    void FillFinished();
    void VisibleRowsChanged(int First, int Last);
    void Ready(const QString& Path, const QImage& Thumbnail, int PictureWidth, int PictureHeight, int TypeCode,
               qint64 FileSize, qint64 FileTime);
    void Failed(const QString& Path, qint64 FileSize, qint64 FileTime);
    // Starts the pool afresh on the model's folder and asks for every listed picture.
    void Restart();
    // Asks for the pictures among rows First..Last that are new or changed.
    void RequestRows(int First, int Last);
    bool WantsRow(int Row) const;
    int RowOf(const QString& Path);

    // The list may go first (its bar can be rebuilt): results still under way then find no model.
    QPointer<TThumbList> FList;
    QPointer<TThumbModel> FModel;
    TThumbnailPool* FPool = nullptr;
    QString FFolder;                 // the folder the pool works on
    bool FStarted = false;
    int FFillCount = 0;              // the model's fill that the last restart followed
    QHash<QString, TFileStamp> FAsked;   // every file asked for in this folder, as its answer found it
    QHash<QString, int> FRowHint;    // where a file was when asked for (rows shift: only a hint)
    QSet<QString> FPending;          // asked for, not answered yet
};
