#include "tools/BatchConvertEngine.h"

#include "core/PictureService.h"
#include "platform/fs/FileError.h"
#include "platform/imaging/Picture.h"
#include "platform/imaging/PictureFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <algorithm>

#include <unistd.h>

namespace {

// A path as the file system resolves it: links followed and the path cleaned, so two spellings of
// one file compare equal. A file that does not exist yet is its resolved folder plus its name.
QString resolvedPath(const QString& Path)
{
    const QFileInfo fi(Path);
    const QString canonical = fi.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    const QString folder = QFileInfo(fi.absolutePath()).canonicalFilePath();
    return QDir::cleanPath((folder.isEmpty() ? fi.absolutePath() : folder) + QLatin1Char('/') + fi.fileName());
}

// The memory converting a file takes at most, from its header: the file's bytes, the decoded
// picture (4 bytes a pixel) and what the writer holds beside it (the PNG writer its filtered rows
// and the deflated bytes, 3 bytes a pixel; the others a copy of the picture and their output). A
// picture larger than the decode limits is refused by the decode before it allocates; a file whose
// header cannot be read in its first bytes is taken as 4 pixels a byte.
int64_t bytesNeeded(const QString& Path, plat::SaveFormat Format)
{
    constexpr int64_t kHeadBytes = 256 * 1024;
    const plat::DecodeLimits limits;
    plat::RegularFile file(Path);
    if (!file.isOpen())
        return 0;
    QByteArray head;
    if (!file.readAll(head, kHeadBytes, kHeadBytes))
        return 0;
    const int64_t perPixel = 4 + (Format == plat::SaveFormat::Png ? 3 : 4);
    const plat::PictureHeader header =
        plat::readPictureHeaderData(head, {}, plat::pictureFormatForExtension(QFileInfo(Path).suffix()));
    int64_t pixels = 4 * file.size();
    if (header.ok()) {
        pixels = int64_t(header.info.width) * header.info.height;
        if (pixels > limits.maxPixels)
            return file.size();
    }
    return file.size() + perPixel * std::min(pixels, limits.maxPixels);
}

// The output formats whose files hold more than 8 bits a sample (16-bit PNG, TIFF and portable
// maps, JPEG 2000 up to 16 or more).
bool holdsDeepSamples(plat::SaveFormat Format)
{
    using F = plat::SaveFormat;
    switch (Format) {
    case F::Png: case F::Tiff: case F::Pxm: case F::Ppm: case F::Pgm: case F::Jp2: case F::J2k:
        return true;
    default:
        return false;
    }
}

} // namespace

QString TBatchConvertEngine::TargetFor(const QString& Folder, const QString& Source, const QString& Extension)
{
    QString name = QFileInfo(Source).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)    // a leading dot is part of a hidden name, not an extension
        name.truncate(dot);
    QString folder = Folder;
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder + QLatin1Char('/') + name + Extension;
}

TBatchConvertEngine::TBatchConvertEngine(QStringList Sources, QString Folder, QString Extension, plat::SaveOptions Options,
                                         std::function<void()> Ready, int Workers, int64_t BudgetBytes)
    : FSources(std::move(Sources))
    , FFormat(plat::saveFormatForPath(QStringLiteral("x") + Extension).value_or(plat::SaveFormat::Png))
    , FOptions(Options)
    , FReady(std::move(Ready))
    , FBudget(BudgetBytes)
    , FAhead(std::max(2, (Workers > 0 ? Workers : QThread::idealThreadCount()) * 2))
{
    FResults.resize(size_t(FSources.size()));
    FLimit = int(FSources.size());
    FTargets.reserve(size_t(FSources.size()));
    for (const QString& s : FSources)
        FTargets.push_back(TargetFor(Folder, s, Extension));

    // An output must not replace a source that is still to be converted, nor an output written
    // earlier in this run (a.jpg and a.png both to PNG): such an item is refused, not written.
    QHash<QString, int> lastSourceAt;
    std::vector<QString> sources;
    for (int i = 0; i < FSources.size(); ++i) {
        sources.push_back(resolvedPath(FSources[i]));
        lastSourceAt[sources.back()] = i;
    }
    QSet<QString> outputs;
    FRefused.resize(FTargets.size());
    for (size_t i = 0; i < FTargets.size(); ++i) {
        const QString target = resolvedPath(FTargets[i]);
        const auto later = lastSourceAt.constFind(target);
        FRefused[i] = outputs.contains(target) || (later != lastSourceAt.cend() && *later > int(i));
        if (!FRefused[i])    // a refused item writes nothing, so it takes no name
            outputs.insert(target);
    }

    const int workers = std::min<int>(Workers > 0 ? Workers : QThread::idealThreadCount(), std::max<qsizetype>(1, FSources.size()));
    FLive = workers;
    for (int w = 0; w < workers; ++w)
        FThreads.emplace_back([this] {
            Work();
            --FLive;
        });
}

TBatchConvertEngine::~TBatchConvertEngine()
{
    Stop();
    for (std::thread& t : FThreads)
        t.join();
    // FResults go with their temporaries (AtomicFile discards what was not committed).
}

void TBatchConvertEngine::StopAfter(int Last)
{
    std::vector<std::optional<TConvertOutcome>> dropped;
    {
        std::lock_guard lock(FLock);
        FLimit = std::clamp(Last + 1, 0, FLimit);
        // What was finished ahead goes now, with its temporary.
        for (size_t i = size_t(FLimit); i < FResults.size(); ++i)
            if (FResults[i])
                dropped.push_back(std::move(FResults[i])), FResults[i].reset();
    }
    FMayClaim.notify_all();
}

std::optional<TConvertOutcome> TBatchConvertEngine::Take(int I)
{
    std::optional<TConvertOutcome> out;
    {
        std::lock_guard lock(FLock);
        if (I < 0 || size_t(I) >= FResults.size() || !FResults[size_t(I)])
            return std::nullopt;
        out = std::move(FResults[size_t(I)]);
        FResults[size_t(I)].reset();
        FTaken = std::max(FTaken, I + 1);
    }
    FMayClaim.notify_all();
    return out;
}

void TBatchConvertEngine::Work()
{
    for (;;) {
        int i = 0;
        std::unique_ptr<plat::AtomicFile> temp;
        QString tempError;
        {
            std::unique_lock lock(FLock);
            FMayClaim.wait(lock, [&] { return FNext >= FLimit || FNext < FTaken + FAhead; });
            if (FNext >= FLimit)
                return;
            i = FNext++;
            // Made under the lock that Stop takes: no temporary is begun after a stop.
            if (!FRefused[size_t(i)]) {
                temp = std::make_unique<plat::AtomicFile>(FTargets[size_t(i)]);
                try {
                    temp->open();
                } catch (const std::exception& e) {
                    temp.reset();
                    tempError = QString::fromUtf8(e.what());
                }
            }
        }
        TConvertOutcome outcome = Convert(i, std::move(temp), tempError);
        {
            std::lock_guard lock(FLock);
            if (i >= FLimit)
                return;    // stopped: the outcome (and its temporary) goes
            FResults[size_t(i)] = std::move(outcome);
        }
        if (FReady)
            FReady();
    }
}

TConvertOutcome TBatchConvertEngine::Convert(int I, std::unique_ptr<plat::AtomicFile> Temp, const QString& TempError)
{
    TConvertOutcome out;
    out.Source = FSources[I];
    out.Target = FTargets[size_t(I)];
    if (FRefused[size_t(I)]) {
        out.Kind = TConvertOutcome::TKind::CreateFailed;
        out.Reason = QStringLiteral("it would replace another file of this conversion");
        return out;
    }
    // Everything the item holds (the file's bytes, the picture, the writer's copies and the encoded
    // bytes) is reserved at once, before anything large is allocated, and kept until it is written.
    TThumbnailByteBudget::Reservation reserved(&FBudget, bytesNeeded(out.Source, FFormat));
    if (FFormat == plat::SaveFormat::Jpeg) {
        // A map whose rows the JPEG writer takes as they are read: no picture is held whole.
        plat::RegularFile file(out.Source);
        try {
            plat::StreamedJpeg streamed = plat::encodePictureFileAsJpeg(file, FOptions);
            if (streamed.taken) {
                if (!streamed.readError.isEmpty()) {
                    out.Kind = TConvertOutcome::TKind::LoadFailed;
                    out.Reason = streamed.readError;
                    return out;
                }
                return Written(std::move(out), std::move(Temp), TempError, streamed.bytes, 8);
            }
        } catch (const std::exception& e) {
            out.Kind = TConvertOutcome::TKind::CreateFailed;
            out.Reason = QString::fromUtf8(e.what());
            return out;
        }
    }
    TPictureRequest request;
    request.Path = out.Source;
    TPictureResult picture = LoadPicture(request);
    if (!picture.Ok() || picture.Partial) {
        out.Kind = TConvertOutcome::TKind::LoadFailed;
        out.Reason = picture.Error.isEmpty() ? QStringLiteral("not a picture or damaged") : picture.Error;
        return out;
    }
    if (!Temp) {
        out.Kind = TConvertOutcome::TKind::CreateFailed;
        out.Reason = TempError;
        return out;
    }
    QByteArray bytes;
    try {
        bytes = plat::encodePicture(std::move(picture.Image), FFormat, FOptions);
    } catch (const std::exception& e) {
        out.Kind = TConvertOutcome::TKind::CreateFailed;
        out.Reason = QString::fromUtf8(e.what());
        return out;
    }
    return Written(std::move(out), std::move(Temp), TempError, bytes, picture.BitsPerSample);
}

TConvertOutcome TBatchConvertEngine::Written(TConvertOutcome Out, std::unique_ptr<plat::AtomicFile> Temp,
                                             const QString& TempError, const QByteArray& Bytes, int SourceBits) const
{
    if (!Temp) {
        Out.Kind = TConvertOutcome::TKind::CreateFailed;
        Out.Reason = TempError;
        return Out;
    }
    try {
        Temp->write(Bytes);
        ::fsync(Temp->fd());    // here, so that the commit on the window's thread finds nothing to flush
        Out.Temp = std::move(Temp);
        // The picture service holds 8 bits a sample, which is all the writers write.
        if (SourceBits > 8 && holdsDeepSamples(FFormat))
            Out.ReducedFromBits = SourceBits;
    } catch (const std::exception& e) {
        Out.Kind = TConvertOutcome::TKind::CreateFailed;
        Out.Reason = QString::fromUtf8(e.what());
    }
    return Out;
}
