#include "core/PictureService.h"

#include "core/GraphicType.h"
#include "core/ThumbnailDecoder.h"
#include "platform/fs/FileName.h"
#include "platform/imaging/ExifOrientation.h"
#include "platform/imaging/PictureFile.h"
#include "platform/imaging/StreamingReduce.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>

#include <sys/stat.h>

namespace {

using plat::PictureFormat;

// Pictures above this many pixels are reduced as they are read when their format allows (PNG,
// TIFF): a full decode would hold 64 MB and more only to be thrown away after scaling.
constexpr int64_t kStreamFromPixels = int64_t(16) * 1000 * 1000;
// What a reduced decode reads first to find the header before the decode's memory is reserved.
constexpr int64_t kHeaderProbeBytes = 256 * 1024;

bool reducedRequest(const TPictureRequest& r)
{
    return r.Target.isValid() && !r.Target.isEmpty();
}

// The contents are of a format whose decoder reduces as it decodes, in a fraction of the whole
// decode's work.
bool reducesAsItDecodes(const QString& Path)
{
    plat::RegularFile file(Path);
    uint8_t head[16] = {};
    const int64_t got = file.isOpen() ? file.readAt(0, head, sizeof head) : -1;
    if (got <= 0)
        return false;
    const PictureFormat format = plat::detectPictureFormat(std::span<const uint8_t>(head, size_t(got)));
    return format == PictureFormat::Jpeg || format == PictureFormat::Jp2 || format == PictureFormat::J2k;
}

// A reduced decode that gave the whole picture (no larger than its box, or a format that does not
// reduce).
bool holdsWholePicture(const TPictureResult& r)
{
    return r.Image.size() == r.FullSize;
}

} // namespace

int64_t DecodedPixels(const plat::PictureInfo& Info, QSize Fitted)
{
    int maxDenom = 1;
    if (Info.format == PictureFormat::Jpeg)
        maxDenom = 8;
    else if (Info.format == PictureFormat::Jp2 || Info.format == PictureFormat::J2k)
        maxDenom = 32;
    // In 64 bits: a header may claim any size an int holds.
    const int64_t width = std::max(0, Info.width), height = std::max(0, Info.height);
    int64_t d = 1;
    while (d < maxDenom && (width + 2 * d - 1) / (2 * d) >= Fitted.width() && (height + 2 * d - 1) / (2 * d) >= Fitted.height())
        d *= 2;
    return ((width + d - 1) / d) * ((height + d - 1) / d);
}

TFileStamp FileStampOf(const QString& Path)
{
    struct stat st {};
    if (Path.isEmpty() || ::stat(plat::encodeFileName(Path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return {int64_t(st.st_size), int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

plat::DecodeLimits ViewerDecodeLimits()
{
    return plat::DecodeLimits{};
}

TPictureResult LoadPicture(const TPictureRequest& Request, TThumbnailByteBudget* Budget)
{
    TPictureResult out;
    try {
        plat::DecodeOptions options;
        options.limits = Request.Limits;
        options.page = Request.Page;
        options.fast = Request.Fast;
        const QString name = Request.Path.isEmpty() ? Request.NameHint : Request.Path;
        const PictureFormat hint = plat::pictureFormatForExtension(QFileInfo(name).suffix());
        const bool reduced = reducedRequest(Request);
        // Released when the call ends, whatever way it ends.
        TThumbnailByteBudget::Reservation reserved(Budget, 0);

        // 1. One descriptor for everything read from a file.
        std::optional<plat::RegularFile> file;
        QByteArray data;
        uint8_t head[64] = {};
        int64_t got = 0;
        int64_t fileSize = 0;
        if (!Request.Path.isEmpty()) {
            file.emplace(Request.Path);
            if (!file->isOpen()) {
                out.Error = file->error();
                return out;
            }
            out.Stamp = {file->size(), file->modifiedNs()};
            fileSize = file->size();
            got = file->readAt(0, head, sizeof head);
            if (got < 0) {
                out.Error = QStringLiteral("read error");
                return out;
            }
        } else {
            data = Request.Bytes;
            fileSize = data.size();
            got = std::min<int64_t>(data.size(), sizeof head);
            std::memcpy(head, data.constData(), size_t(got));
        }
        const std::span<const uint8_t> first(head, size_t(got));
        const PictureFormat byContents = plat::detectPictureFormat(first);
        out.TypeCode = GraphicTypeOf(first, fileSize);
        out.Recognised = byContents != PictureFormat::Unknown;
        out.Format = out.Recognised ? byContents : hint;
        if (out.Format == PictureFormat::Unknown) {
            out.Error = QStringLiteral("not a picture");
            return out;
        }

        // 2. Large PNG and TIFF pictures reduced while they are read, in a few rows of memory.
        if (reduced && file && Request.Page == 0 && plat::canStreamReduce(out.Format)) {
            bool streamable = false;
            plat::StreamingReduceStats stats;
            plat::Picture streamed = plat::decodeReducedFile(
                Request.Path,
                [&](const plat::PictureInfo& info) -> QSize {
                    streamable = true;
                    out.FullSize = QSize(info.width, info.height);
                    out.PageCount = info.pageCount;
                    if (int64_t(info.width) * info.height <= kStreamFromPixels)
                        return {};
                    const QSize fitted = FitThumbnailSize(info.width, info.height, Request.Target.width(),
                                                          Request.Target.height(), Request.Enlarge);
                    // Rows of the source (a strip or a row of tiles at most) and the reduced result.
                    reserved.Reset(int64_t(info.width) * 4 * 64 + int64_t(fitted.width()) * fitted.height() * 16);
                    return fitted;
                },
                options.limits, &stats);
            if (streamed.ok()) {
                out.Image = std::move(streamed.image);
                out.Partial = streamed.partial;
                out.Error = streamed.error;
                return out;
            }
            if (streamable && !stats.declined && int64_t(out.FullSize.width()) * out.FullSize.height() > options.limits.maxPixels) {
                out.Error = QStringLiteral("too large for a full decode");
                out.FullSize = {};
                return out;
            }
        }

        // A PNG at full size is read as it is decoded, through the same descriptor (a copy of the
        // whole file would cost more than the decode's own work).
        if (file && !reduced && !Budget && byContents == PictureFormat::Png) {
            plat::Picture decoded = plat::decodePictureFile(*file, options, hint);
            file.reset();
            out.Image = std::move(decoded.image);
            out.Partial = decoded.partial;
            out.Error = decoded.error;
            out.PageCount = decoded.info.pageCount;
            out.BitsPerSample = decoded.info.bitsPerSample;
            out.FullSize = decoded.info.width > 0 && decoded.info.height > 0
                ? QSize(decoded.info.width, decoded.info.height) : out.Image.size();
            if (!out.Ok() && out.Error.isEmpty())
                out.Error = QStringLiteral("no reader took the data");
            return out;
        }

        // 3. The bytes, read once through the same descriptor. A reduced decode reads the header
        // first so that the memory it needs is reserved before anything big is read.
        if (file) {
            if (fileSize > options.limits.maxFileBytes) {
                out.Error = QStringLiteral("file too large");
                return out;
            }
            if (!file->readAll(data, options.limits.maxFileBytes, Budget ? kHeaderProbeBytes : -1)) {
                out.Error = file->error();
                return out;
            }
        }
        plat::PictureHeader header = plat::readPictureHeaderData(data, options, hint);
        out.Orientation = header.ok() && header.info.format == PictureFormat::Jpeg ? plat::jpegExifOrientation(data) : 1;
        if (Budget) {
            int64_t pixels = int64_t(16) * std::max<int64_t>(fileSize, 256 * 1024) / 4;
            if (header.ok()) {
                pixels = int64_t(header.info.width) * header.info.height;
                if (reduced) {
                    const QSize upright = plat::orientedSize(QSize(header.info.width, header.info.height), out.Orientation);
                    const QSize fitted = FitThumbnailSize(upright.width(), upright.height(), Request.Target.width(),
                                                          Request.Target.height(), Request.Enlarge);
                    pixels = DecodedPixels(header.info, plat::orientedSize(fitted, out.Orientation));
                }
            }
            reserved.Reset(fileSize + 4 * std::min(pixels, options.limits.maxPixels));
        }
        if (file && data.size() < fileSize) {
            if (!file->readAll(data, options.limits.maxFileBytes)) {
                out.Error = file->error();
                return out;
            }
            header = plat::readPictureHeaderData(data, options, hint);
        }
        file.reset();
        if (header.ok()) {
            out.FullSize = plat::orientedSize(QSize(header.info.width, header.info.height), out.Orientation);
            out.PageCount = header.info.pageCount;
            out.Format = header.info.format;
            out.BitsPerSample = header.info.bitsPerSample;
            if (reduced) {
                const QSize fitted = FitThumbnailSize(out.FullSize.width(), out.FullSize.height(), Request.Target.width(),
                                                      Request.Target.height(), Request.Enlarge);
                options.targetSize = plat::orientedSize(fitted, out.Orientation);
            }
        }
        plat::Picture decoded = plat::decodePictureData(data, options, hint);
        data = QByteArray();
        // 4. Upright, once.
        out.Image = plat::applyOrientation(std::move(decoded.image), out.Orientation);
        out.Partial = decoded.partial;
        out.Error = decoded.error;
        if (decoded.info.format != PictureFormat::Unknown) {
            out.Format = decoded.info.format;
            out.PageCount = std::max(out.PageCount, decoded.info.pageCount);
            if (!header.ok()) {
                out.BitsPerSample = decoded.info.bitsPerSample;
                if (decoded.info.width > 0 && decoded.info.height > 0)
                    out.FullSize = plat::orientedSize(QSize(decoded.info.width, decoded.info.height), out.Orientation);
            }
        }
        if (out.FullSize.isEmpty() && out.Ok())
            out.FullSize = out.Image.size();
        if (!out.Ok() && out.Error.isEmpty())
            out.Error = QStringLiteral("no reader took the data");
        return out;
    } catch (const std::exception& e) {
        // An allocation failure or a reader's exception: no picture.
        out.Image = QImage();
        out.Error = QString::fromLocal8Bit(e.what());
        return out;
    }
}

int64_t ViewerAheadBudget(QSize Screen, bool Fitted)
{
    // Fitted, the neighbours come reduced to the view (a JPEG halves its sides only while it stays
    // at least as large as the view: one to four screens each), and eight screens hold the next
    // ones either way. At full scale they come whole; six screens hold a few photos of a camera's
    // size or one of a large picture, and the next one is kept beyond the budget anyway.
    const int64_t screenBytes = int64_t(std::max(Screen.width(), 640)) * std::max(Screen.height(), 480) * 4;
    return std::clamp<int64_t>(screenBytes * (Fitted ? 8 : 6), int64_t(32) << 20, int64_t(320) << 20);
}

TPictureService::TPictureService(QObject* parent, int64_t AheadBudgetBytes)
    : QObject(parent)
    , FBudget(std::max<int64_t>(AheadBudgetBytes, 0))
{
    qRegisterMetaType<TPictureResult>();
    // Two decodes for the viewer: a long one of a picture already left never holds up the next.
    FViewerPool.setMaxThreadCount(2);
    FAheadPool.setMaxThreadCount(2);
    FAheadPool.setThreadPriority(QThread::LowPriority);
}

TPictureService::~TPictureService()
{
    FLatest.fetch_add(1);
    FAheadGeneration.fetch_add(1);
    FViewerPool.clear();
    FAheadPool.clear();
    FViewerPool.waitForDone();
    FAheadPool.waitForDone();
}

QString TPictureService::cacheKey(const QString& Path, QSize Target, int Page)
{
    return QStringLiteral("%1x%2:%3:%4").arg(Target.width()).arg(Target.height()).arg(Page).arg(Path);
}

uint64_t TPictureService::Request(const TPictureRequest& Request, bool AtHand)
{
    const uint64_t ticket = FLatest.fetch_add(1) + 1;
    if (!Request.Path.isEmpty()) {
        const QString folder = QFileInfo(Request.Path).absolutePath();
        if (folder != FFolder) {
            if (!FFolder.isEmpty())
                DropAhead();
            FFolder = folder;
        }
    }
    if (AtHand && !Request.Path.isEmpty() && !reducedRequest(Request)) {
        std::shared_ptr<const TPictureResult> hit;
        if (const TFileStamp stamp = FileStampOf(Request.Path); stamp.Valid()) {
            std::lock_guard lock(FLock);
            if ((hit = findCached(cacheKey(Request.Path, QSize(), Request.Page), stamp))) {
                FCacheHits.fetch_add(1);
                keepShown(Request.Path);
            }
        }
        if (hit) {
            FAnswered = ticket;
            emit PictureReady(ticket, *hit);
            return ticket;
        }
    }
    FViewerPool.start([this, Request, ticket] {
        if (ticket != FLatest.load())
            return;   // a newer request came before this one started
        // Delivered in the order given: a preview always comes before its answer.
        const auto deliver = [this, ticket](TPictureResult result) {
            QMetaObject::invokeMethod(
                this,
                [this, ticket, result = std::move(result)] {
                    if (ticket != FLatest.load()) {
                        if (!result.Preview)
                            ++FStale;
                        return;
                    }
                    if (!result.Preview)
                        FAnswered = ticket;
                    emit PictureReady(ticket, result);
                },
                Qt::QueuedConnection);
        };
        deliver(answer(Request, ticket, deliver));
    });
    return ticket;
}

void TPictureService::Cancel()
{
    FAnswered = FLatest.fetch_add(1) + 1;
}

std::shared_ptr<const TPictureResult> TPictureService::awaitCached(std::unique_lock<std::mutex>& Lock, const QString& Key,
                                                                   const TFileStamp& Stamp, uint64_t Ticket)
{
    for (;;) {
        if (auto hit = findCached(Key, Stamp))
            return hit;
        // Decoded ahead at this moment: its result is the answer.
        if (!FUnderWay.contains(Key) || Ticket != FLatest.load())
            return nullptr;
        FDone.wait(Lock);
    }
}

TPictureResult TPictureService::answer(const TPictureRequest& Request, uint64_t Ticket,
                                       const std::function<void(TPictureResult)>& Early)
{
    if (Request.Path.isEmpty())
        return LoadPicture(Request);
    const TFileStamp stamp = FileStampOf(Request.Path);
    if (!stamp.Valid())
        return LoadPicture(Request);   // gone or not a file: the chain says why
    const bool reduced = reducedRequest(Request);
    const QString key = cacheKey(Request.Path, reduced ? Request.Target : QSize(), Request.Page);
    std::unique_lock lock(FLock);
    if (!reduced && Request.Page == 0 && Request.Preview.isValid() && !Request.Preview.isEmpty()
        && !findCached(key, stamp) && !FUnderWay.contains(key)) {
        // The full picture is not at hand: a preview first, decoded ahead or reduced now as it is
        // decoded (JPEG, JPEG 2000; other formats would cost their whole decode twice).
        std::shared_ptr<const TPictureResult> preview = awaitCached(lock, cacheKey(Request.Path, Request.Preview, 0), stamp, Ticket);
        if (!preview && Ticket == FLatest.load() && !findCached(key, stamp)) {
            lock.unlock();
            std::shared_ptr<const TPictureResult> made;
            if (reducesAsItDecodes(Request.Path)) {
                TPictureRequest small = Request;
                small.Target = Request.Preview;
                small.Preview = QSize();
                made = std::make_shared<const TPictureResult>(LoadPicture(small));
            }
            lock.lock();
            if (made && made->Ok() && !made->Partial && made->Stamp == stamp) {
                if (holdsWholePicture(*made)) {
                    // No larger than the box: this is the picture itself.
                    keepShown(Request.Path);
                    putCached(key, Request.Path, made, false);
                    return *made;
                }
                preview = made;
            }
        }
        if (Ticket != FLatest.load())
            return {};   // dropped on arrival anyway
        if (preview) {
            TPictureResult early = *preview;
            early.Preview = true;
            Early(std::move(early));
        }
    }
    if (auto hit = awaitCached(lock, key, stamp, Ticket)) {
        FCacheHits.fetch_add(1);
        keepShown(Request.Path);
        return *hit;
    }
    if (Ticket != FLatest.load())
        return {};   // dropped on arrival anyway
    FUnderWay[key] += 1;
    lock.unlock();
    TPictureResult result = LoadPicture(Request);
    lock.lock();
    if (--FUnderWay[key] <= 0)
        FUnderWay.remove(key);
    if (result.Ok() && result.Stamp == stamp) {
        keepShown(Request.Path);
        putCached(key, Request.Path, std::make_shared<const TPictureResult>(result), reduced);
    }
    lock.unlock();
    FDone.notify_all();
    return result;
}

void TPictureService::keepShown(const QString& Path)
{
    // The shown picture stays while its neighbours are decoded ahead.
    FKeep.removeAll(Path);
    FKeep.prepend(Path);
    while (FKeep.size() > 16)
        FKeep.removeLast();
}

std::shared_ptr<const TPictureResult> TPictureService::findCached(const QString& Key, const TFileStamp& Stamp)
{
    for (auto it = FEntries.begin(); it != FEntries.end(); ++it) {
        if (it->Key != Key)
            continue;
        if (it->Stamp != Stamp) {
            FBytes -= it->Bytes;
            FEntries.erase(it);   // the file changed since
            return nullptr;
        }
        FEntries.splice(FEntries.begin(), FEntries, it);
        return FEntries.front().Result;
    }
    return nullptr;
}

void TPictureService::SetAheadBudget(int64_t Bytes)
{
    std::lock_guard lock(FLock);
    FBudget = std::max<int64_t>(Bytes, 0);
    trimToBudget();
}

int64_t TPictureService::AheadBudget() const
{
    std::lock_guard lock(FLock);
    return FBudget;
}

bool TPictureService::alwaysKept(const QString& Path) const
{
    // The shown picture and the next one (the first of the last DecodeAhead) stay whatever the
    // budget: stepping on never waits for a decode.
    const int at = FKeep.indexOf(Path);
    return at == 0 || at == 1;
}

int64_t TPictureService::aheadBytes() const
{
    int64_t bytes = FBytes;
    if (!FKeep.isEmpty())
        for (const Entry& e : FEntries)
            if (e.Path == FKeep.front())
                bytes -= e.Bytes;
    return bytes;
}

void TPictureService::putCached(const QString& Key, const QString& Path, const std::shared_ptr<const TPictureResult>& Result,
                                bool Reduced)
{
    const int64_t bytes = Result->Image.sizeInBytes();
    if (bytes > FBudget && !alwaysKept(Path))
        return;
    for (auto it = FEntries.begin(); it != FEntries.end();) {
        // The same key goes, and with the whole picture at hand so do its previews.
        if (it->Key == Key || (!Reduced && it->Path == Path && it->Reduced)) {
            FBytes -= it->Bytes;
            it = FEntries.erase(it);
        } else {
            ++it;
        }
    }
    FEntries.push_front(Entry{Key, Path, Result->Stamp, Result, bytes, Reduced});
    FBytes += bytes;
    trimToBudget();
}

void TPictureService::trimToBudget()
{
    // Over the budget: what is not wanted any more goes first (least recently used first), then
    // the wanted one farthest down the list of the last DecodeAhead; never the shown and the next.
    // The shown picture is not counted: the viewer holds it anyway.
    int64_t ahead = aheadBytes();
    while (ahead > FBudget) {
        auto victim = FEntries.end();
        int rank = -1;
        for (auto it = FEntries.begin(); it != FEntries.end(); ++it) {
            if (alwaysKept(it->Path))
                continue;
            const int at = FKeep.indexOf(it->Path);
            const int r = at < 0 ? int(FKeep.size()) + 1 : at;
            if (r >= rank) {
                rank = r;
                victim = it;
            }
        }
        if (victim == FEntries.end())
            return;
        ahead -= victim->Bytes;
        FBytes -= victim->Bytes;
        FEntries.erase(victim);
    }
}

void TPictureService::DecodeAhead(const QStringList& Paths, QSize Fit)
{
    if (!Fit.isValid() || Fit.isEmpty())
        Fit = QSize();
    const uint64_t generation = FAheadGeneration.fetch_add(1) + 1;
    FAheadPool.clear();
    {
        std::lock_guard lock(FLock);
        QStringList keep;
        if (!FKeep.isEmpty())
            keep << FKeep.front();   // the picture shown last
        keep << Paths;
        FKeep = keep;
        // What stays: the shown picture, and the files ahead as they are asked for now: whole, or
        // reduced into this box (whole only when no larger than it).
        const auto wantedAhead = [&](const Entry& e) {
            if (!FKeep.contains(e.Path))
                return false;
            if (!Fit.isValid())
                return !e.Reduced;
            if (e.Reduced)
                return e.Key == cacheKey(e.Path, Fit, 0);
            const QSize size = e.Result->Image.size();
            return size.width() <= Fit.width() && size.height() <= Fit.height();
        };
        for (auto it = FEntries.begin(); it != FEntries.end();) {
            if (it->Path == FKeep.front() || wantedAhead(*it)) {
                ++it;
            } else {
                FBytes -= it->Bytes;
                it = FEntries.erase(it);
            }
        }
        // What the budget holds in the new order holds from now on: the picture shown before,
        // now one of the farther ones, goes before the decodes for the nearer ones add theirs,
        // not after.
        trimToBudget();
    }
    for (const QString& p : Paths)
        FAheadPool.start([this, p, Fit, generation] { decodeAhead(p, Fit, generation); });
}

void TPictureService::decodeAhead(const QString& Path, QSize Fit, uint64_t Generation)
{
    if (Generation != FAheadGeneration.load())
        return;
    const TFileStamp stamp = FileStampOf(Path);
    if (!stamp.Valid())
        return;
    const QString whole = cacheKey(Path, QSize(), 0);
    const QString key = Fit.isValid() ? cacheKey(Path, Fit, 0) : whole;
    const bool fit = Fit.isValid();
    int64_t expected = 0;
    {
        std::lock_guard lock(FLock);
        if (findCached(whole, stamp) || findCached(key, stamp) || FUnderWay.contains(key) || FUnderWay.contains(whole))
            return;
        // The pictures of a folder are mostly alike: one decoded ahead as the last one of its kind
        // was is expected to take what that one took, and the decodes under way count with their
        // expectation, so that no decode runs only for its result to be dropped over the budget.
        // Only nearer files count, cached or under way: a farther one that came first never keeps
        // a nearer one out (it is what the budget drops afterwards).
        if (!alwaysKept(Path)) {
            expected = FLastAheadBytes[fit];
            const int rank = FKeep.indexOf(Path);
            const auto nearer = [&](const QString& other) {
                const int at = FKeep.indexOf(other);
                return at > 0 && at < rank;
            };
            int64_t bytes = expected;
            for (const Entry& e : FEntries)
                if (nearer(e.Path))
                    bytes += e.Bytes;
            for (auto it = FExpectedAhead.cbegin(); it != FExpectedAhead.cend(); ++it)
                if (nearer(it.key()))
                    bytes += it.value();
            if (bytes > FBudget)
                return;
        }
        FExpectedAhead[Path] += expected;
        FUnderWay[key] += 1;
    }
    FAheadDecodes.fetch_add(1);
    TPictureRequest request;
    request.Path = Path;
    request.Target = Fit;
    request.Limits = ViewerDecodeLimits();
    TPictureResult result = LoadPicture(request);
    // A format that does not reduce as it decodes is reduced now: the view needs no more of it
    // until it is shown.
    if (fit && result.Ok() && holdsWholePicture(result) && (result.Image.width() > Fit.width() || result.Image.height() > Fit.height()))
        result.Image = result.Image.scaled(Fit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    {
        std::lock_guard lock(FLock);
        if ((FExpectedAhead[Path] -= expected) <= 0)
            FExpectedAhead.remove(Path);
        if (--FUnderWay[key] <= 0)
            FUnderWay.remove(key);
        if (Generation == FAheadGeneration.load() && result.Ok() && result.Stamp == stamp) {
            // A picture no larger than the box (or of a format that does not reduce) is whole.
            const bool reduced = fit && !holdsWholePicture(result);
            FLastAheadBytes[fit] = result.Image.sizeInBytes();
            putCached(reduced ? key : whole, Path, std::make_shared<const TPictureResult>(result), reduced);
        }
    }
    FDone.notify_all();
}

void TPictureService::DropAhead()
{
    FAheadGeneration.fetch_add(1);
    FAheadPool.clear();
    std::lock_guard lock(FLock);
    FEntries.clear();
    FBytes = 0;
    FKeep.clear();
}

int64_t TPictureService::CachedBytes() const
{
    std::lock_guard lock(FLock);
    return FBytes;
}

void TPictureService::WaitForIdle()
{
    FViewerPool.waitForDone();
    FAheadPool.waitForDone();
}
