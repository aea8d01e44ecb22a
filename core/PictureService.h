#pragma once
// The picture service: every window that needs a picture (the viewer, the thumbnail pool, and the
// slide show, properties and conversion windows to come) gets it here, by path or bytes, at full
// size or reduced to a target, page or frame, together with what it is: its full size, page
// count, format, picture-type code and the file's stamp (size and modification time).
//
// LoadPicture is the one decode chain, synchronous, for any thread:
//   1. the file is opened once (regular files only, never blocking); its stamp and first bytes
//      are taken from that one descriptor, and a file whose first bytes and extension name no
//      picture format (a video, an archive listed beside the pictures) costs one small read;
//   2. a reduced request for a large PNG or TIFF is decoded as the file streams by (a few rows of
//      memory, whatever its size);
//   3. otherwise the bytes are read once through the same descriptor (a PNG at full size is read
//      as it is decoded) and decoded by the reader their contents name, else by the one the
//      extension names (TGA has no signature); the fallback reader of the rare formats sits
//      behind that same call;
//   4. a JPEG is turned upright by its EXIF Orientation tag, once, here: every caller, and every
//      size it reports, sees the picture as it is to be shown.
// There is no second attempt after a reader refused the data: the JPEG reader's 8/24-bit form
// (LoadJPEG) runs the same library on the same bytes, so it refuses what the reader refused, and
// retrying would only double the cost of a damaged file and step outside the caller's limits.
// A damaged file gives what its reader could decode (partial). Nothing here throws.
//
// TPictureService is the asynchronous front for the viewer: the newest request wins, a stale
// result is dropped, and after a picture is shown its neighbours are decoded ahead into a cache
// (keyed by path, stamp and target size, within a byte budget, dropped when the folder changes),
// so stepping to the next picture finds it decoded. A fitted view asks for its neighbours reduced
// to its size, and a request may name that size as its preview: a JPEG or JPEG 2000 reduced as it
// decodes (or such a neighbour already at hand) is answered first, in a fraction of the full
// decode's time, and the full picture follows under the same ticket.
//
// Which worker serves which job in the program:
//   - picture decodes: thread pools. The viewer's requests and its decodes ahead run on this
//     service's two QThreadPools; thumbnails run on TThumbnailPool's own workers, which call
//     LoadPicture synchronously. Decodes are short and bounded by DecodeLimits, so a pool fits.
//   - the long jobs that have a thread of their own (news downloads, searches, the updater):
//     TPivoraThread and its messages to the window that started them.
//   - the folder probe (mainwindow/FolderWorker.cpp): a detached thread per probe, so a hung
//     mount blocks only that thread, never a shared pool.
#include "core/ThumbnailByteBudget.h"
#include "platform/imaging/Picture.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

// A file's size and modification time (ns) when it was read; size -1 when it could not be.
struct TFileStamp {
    int64_t Size = -1;
    int64_t Time = 0;
    bool Valid() const { return Size >= 0; }
    bool operator==(const TFileStamp&) const = default;
};

// The stamp of the file at Path (regular files only); invalid when there is none.
TFileStamp FileStampOf(const QString& Path);

struct TPictureRequest {
    QString Path;              // the file; when empty, Bytes are decoded
    QByteArray Bytes;
    QString NameHint;          // for Bytes: a file name whose extension names the format to try
    QSize Target;              // invalid: full size; else the box the picture is fitted into
    bool Enlarge = false;      // with Target: pictures smaller than the box are fitted up to it
    int Page = 0;              // TIFF directory, GIF frame, ICO/CUR entry
    bool Fast = false;         // the quicker, slightly less exact JPEG decode (thumbnails)
    plat::DecodeLimits Limits;
    // With a full-size request of page 0: the box a preview is fitted into (see TPictureService);
    // invalid: no preview.
    QSize Preview;
};

struct TPictureResult {
    QImage Image;              // upright; null when nothing could be decoded
    QSize FullSize;            // the whole picture's size, upright (0 x 0 when unknown)
    int PageCount = 1;         // TIFF directories, GIF frames, ICO/CUR entries
    int BitsPerSample = 8;     // as the file stores them (Image holds at most 8)
    plat::PictureFormat Format = plat::PictureFormat::Unknown;
    uint8_t TypeCode = 0;      // GetGraphicType's code of the file's first bytes (1: none of them)
    int Orientation = 1;       // the EXIF Orientation applied (1: none)
    TFileStamp Stamp;
    bool Recognised = false;   // the contents name a picture format
    bool Partial = false;      // damaged data: Image holds what could be decoded
    QString Error;             // why nothing (or only part) was decoded
    bool Preview = false;      // reduced, ahead of the full picture that follows
    bool Ok() const { return !Image.isNull(); }
};

// The one decode chain (see above). With a Budget, the memory the decode needs is reserved there
// first (the call may wait for it).
TPictureResult LoadPicture(const TPictureRequest& Request, TThumbnailByteBudget* Budget = nullptr);

// The limits of a decode for the viewer: one picture at a time per worker, up to 268 MP.
plat::DecodeLimits ViewerDecodeLimits();

// The pixels a reduced decode gives for a picture fitted into `Fitted`: JPEG scales by 1/1..1/8,
// JPEG 2000 by its resolution levels; other formats decode at full size. A size below 0 counts as 0.
int64_t DecodedPixels(const plat::PictureInfo& Info, QSize Fitted);

// The viewer's budget for the pictures decoded ahead on a screen of Screen pixels, the view fitted
// to the window (its neighbours come reduced to the view's size) or not (they come whole).
int64_t ViewerAheadBudget(QSize Screen, bool Fitted);

class TPictureService : public QObject {
    Q_OBJECT
public:
    // AheadBudgetBytes bounds the decoded pictures the cache holds ahead (the shown one, which the
    // viewer holds anyway, is not counted).
    explicit TPictureService(QObject* parent = nullptr, int64_t AheadBudgetBytes = int64_t(320) << 20);
    ~TPictureService() override;

    // Asks for a picture; the answer comes as PictureReady with the returned ticket, unless a
    // newer request came first (then it never comes); a preview may come before it (Busy() stays
    // true until the answer). A request for another folder than the last one drops what was
    // decoded ahead. With AtHand, a whole picture already decoded (ahead, or for an earlier
    // request) is answered before the call returns: no trip through a worker and the event queue,
    // so a window painted next shows it.
    uint64_t Request(const TPictureRequest& Request, bool AtHand = false);
    // Forgets the outstanding request: its result will be dropped.
    void Cancel();
    // True while the newest request has not been answered.
    bool Busy() const { return FAnswered != FLatest.load(); }
    uint64_t Latest() const { return FLatest.load(); }

    // Decodes these files ahead (in this order, as far as the budget holds), for a later Request
    // to find: whole, or with a valid Fit reduced into that box, as a preview of that size; what
    // was decoded ahead for other files goes.
    void DecodeAhead(const QStringList& Paths, QSize Fit = QSize());
    // Drops the cache and the decodes ahead still queued.
    void DropAhead();
    // The bound of the cache from now on (what is over it goes at once). The shown picture and the
    // next one ahead are kept even beyond it.
    void SetAheadBudget(int64_t Bytes);
    int64_t AheadBudget() const;

    // Counters (for tests and benchmarks): results dropped as stale, requests the cache answered,
    // decodes run ahead, bytes the cache holds.
    int StaleCount() const { return FStale; }
    int CacheHits() const { return FCacheHits.load(); }
    int AheadDecodes() const { return FAheadDecodes.load(); }
    int64_t CachedBytes() const;
    // Waits until no decode runs (tests, destruction).
    void WaitForIdle();

signals:
    void PictureReady(uint64_t Ticket, const TPictureResult& Result);

private:
    struct Entry {
        QString Key;
        QString Path;
        TFileStamp Stamp;
        std::shared_ptr<const TPictureResult> Result;
        int64_t Bytes = 0;
        bool Reduced = false;   // decoded into a box, smaller than the whole picture
    };
    static QString cacheKey(const QString& Path, QSize Target, int Page);
    std::shared_ptr<const TPictureResult> findCached(const QString& Key, const TFileStamp& Stamp);
    // Under FLock: the cached result for Key, after waiting for a decode of it under way; null when
    // there is none or the ticket is no longer the newest.
    std::shared_ptr<const TPictureResult> awaitCached(std::unique_lock<std::mutex>& Lock, const QString& Key,
                                                      const TFileStamp& Stamp, uint64_t Ticket);
    void putCached(const QString& Key, const QString& Path, const std::shared_ptr<const TPictureResult>& Result,
                   bool Reduced);
    int64_t aheadBytes() const;                   // under FLock: what is cached but the shown picture
    void keepShown(const QString& Path);
    bool alwaysKept(const QString& Path) const;   // under FLock
    void trimToBudget();                          // under FLock
    // Decodes Path ahead (reduced into a valid Fit) unless it is cached, under way, or the ahead
    // generation moved on.
    void decodeAhead(const QString& Path, QSize Fit, uint64_t Generation);
    // The picture for Request; a preview goes to Early first.
    TPictureResult answer(const TPictureRequest& Request, uint64_t Ticket,
                          const std::function<void(TPictureResult)>& Early);

    QThreadPool FViewerPool;
    QThreadPool FAheadPool;
    std::atomic<uint64_t> FLatest{0};
    uint64_t FAnswered = 0;                // owner's thread only
    std::atomic<uint64_t> FAheadGeneration{0};
    QString FFolder;                       // owner's thread only: the folder of the last request
    int FStale = 0;                        // owner's thread only
    std::atomic<int> FCacheHits{0};
    std::atomic<int> FAheadDecodes{0};

    mutable std::mutex FLock;              // guards the cache, its budget and the keys under way
    int64_t FBudget;
    std::condition_variable FDone;         // a decode under way ended
    std::list<Entry> FEntries;             // most recently used first
    int64_t FBytes = 0;
    QStringList FKeep;                     // files wanted kept, most wanted first: the shown
                                           // picture, then what DecodeAhead was given, in order
    QHash<QString, int> FUnderWay;         // keys being decoded (ahead or asked for)
    int64_t FLastAheadBytes[2] = {0, 0};   // the last picture decoded ahead whole, and reduced
    QHash<QString, int64_t> FExpectedAhead; // what the decodes ahead under way are expected to take
};

Q_DECLARE_METATYPE(TPictureResult)
