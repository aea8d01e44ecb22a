// The fallback reader: the formats no reader of our own takes (Photoshop, Windows metafiles, Photo
// CD, Dr. Halo CUT, Alias/Wavefront PIX), decoded by ImageMagick 6's coder for exactly that format.
// (Its RLA coder is not used: in Debian's 6.9.11 it refuses every picture of more than one row, as
// its overflow check compares a pixel count that runs on over the whole file with one row's width.)
//
// ImageMagick reads far more than pictures (scripts, drawings, text, URLs, other programs through
// delegates) and guesses formats from content, so it is fenced in:
// - The format is always named (magick with affirm set): the coder our extension table or signature
//   check chose reads the bytes, or none does; nothing is picked by sniffing.
// - A security policy set here, over the system's, lets only these coders read (and the DIB coder,
//   which reads the bitmaps embedded in metafiles), loads no other coder module, runs no delegate
//   or filter and follows no "@file" indirection. The reader checks that the policy is in force and
//   stays off otherwise.
// - Resource limits: pixel cache memory 256 MiB (Debian's policy allows no more), no memory-mapped
//   or disk cache (map and disk 0, so no temporary files), width and height 16384, area 32 M
//   pixels, at most 16 images in one file, one thread.
// - ImageMagick 6's own time limit is not used: it counts from the process's first decode and,
//   once passed, ends the whole program (a fatal error, _exit). Each decode has its own deadline
//   instead (DecodeLimits::maxMilliseconds), checked in the progress monitor that the coders call
//   as they go (per row, channel or metafile record); a decode that reaches it is an error. A
//   system policy that sets a time limit turns the reader off.
// - One decode at a time: the memory limit is the process's, so thumbnail workers decoding side by
//   side would otherwise fail each other's pictures at random.
// Metafiles are checked record by record before ImageMagick sees them (see checkMetafile).
// Size checks as in every reader: the header is read first (ImageMagick's ping), then the caller's
// accept hook and DecodeLimits; the pixel cache the decode needs must fit the memory limit, else the
// picture is refused as too large before anything is decoded. A decode that ends with an error
// gives no picture (the pixels it did not reach are not cleared), only the error.
#include "platform/imaging/ReaderSupport.h"
#include "platform/loader/SharedLibrary.h"

#include <magick/MagickCore.h>

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>

namespace plat::detail {

namespace {

constexpr MagickSizeType kCacheMemory = MagickSizeType(256) << 20;
constexpr MagickSizeType kMaxSide = 16384;
constexpr MagickSizeType kMaxArea = MagickSizeType(32) << 20;
constexpr MagickSizeType kMaxImages = 16;
// What one pixel costs in the pixel cache: four 16-bit samples, and a black or index channel.
constexpr int64_t kCacheBytesPerPixel = 10;

const char kPolicy[] = R"(<policymap>
  <policy domain="delegate" rights="none" pattern="*"/>
  <policy domain="filter" rights="none" pattern="*"/>
  <policy domain="path" rights="none" pattern="@*"/>
  <policy domain="coder" rights="none" pattern="*"/>
  <policy domain="coder" rights="read" pattern="{PSD,WMF,PCD,CUT,PIX,DIB}"/>
  <policy domain="module" rights="none" pattern="*"/>
  <policy domain="module" rights="read|write|execute" pattern="{PSD,WMF,PCD,CUT,PIX,BMP}"/>
</policymap>)";
// ImageMagick asks for all rights when it loads a module; the coder rule above is what limits use.

const char* coderFor(PictureFormat format)
{
    switch (format) {
    case PictureFormat::Psd: return "PSD";
    case PictureFormat::Wmf: return "WMF";
    case PictureFormat::Pcd: return "PCD";
    case PictureFormat::Cut: return "CUT";
    case PictureFormat::Pix: return "PIX";
    default: return nullptr;
    }
}

// ImageMagick's entry points, from the library loaded at the first picture it reads.
#define PIVORA_MAGICK_ENTRIES(X)                                                                     \
    X(MagickCoreGenesis) X(AcquireExceptionInfo) X(DestroyExceptionInfo) X(SetMagickSecurityPolicy) \
    X(SetMagickResourceLimit) X(GetMagickResourceLimit) X(IsRightsAuthorized) X(AcquireImageInfo)   \
    X(DestroyImageInfo) X(SetImageInfoProgressMonitor) X(PingBlob) X(BlobToImage)                  \
    X(DestroyImageList) X(TransformImageColorspace) X(ExportImagePixels)

struct MagickApi {
#define PIVORA_MAGICK_ENTRY(name) decltype(&::name) name = nullptr;
    PIVORA_MAGICK_ENTRIES(PIVORA_MAGICK_ENTRY)
#undef PIVORA_MAGICK_ENTRY
};

// The library, started once with the policy and the limits; problem() says why it may not be used.
class MagickLibrary {
public:
    static MagickLibrary& instance()
    {
        static MagickLibrary library;
        return library;
    }
    const QString& problem() const { return m_problem; }
    std::mutex& lock() { return m_lock; }
    // The library's entry points; only once problem() is empty.
    const MagickApi& api() const { return m_api; }

private:
    MagickLibrary()
    {
        // Loaded with the first picture it is asked for (see SharedLibrary).
        static SharedLibrary library(PIVORA_MAGICKCORE_SONAME);
        bool all = true;
#define PIVORA_MAGICK_ENTRY(name) all = library.resolve(m_api.name, #name) && all;
        PIVORA_MAGICK_ENTRIES(PIVORA_MAGICK_ENTRY)
#undef PIVORA_MAGICK_ENTRY
        if (!all) {
            m_problem = library.error();
            return;
        }
        m_api.MagickCoreGenesis(nullptr, MagickFalse);   // installs no signal handlers
        ExceptionInfo* exception = m_api.AcquireExceptionInfo();
        const bool policySet = m_api.SetMagickSecurityPolicy(kPolicy, exception) == MagickTrue;
        m_api.DestroyExceptionInfo(exception);
        const std::pair<ResourceType, MagickSizeType> limits[] = {
            {MemoryResource, kCacheMemory}, {MapResource, 0},          {DiskResource, 0},
            {WidthResource, kMaxSide},      {HeightResource, kMaxSide}, {AreaResource, kMaxArea},
            {ListLengthResource, kMaxImages}, {ThreadResource, 1},
        };
        bool limited = true;
        for (const auto& [type, limit] : limits) {
            m_api.SetMagickResourceLimit(type, limit);
            limited = limited && m_api.GetMagickResourceLimit(type) <= limit;
        }
        const auto reads = [this](const char* coder) {
            return m_api.IsRightsAuthorized(CoderPolicyDomain, ReadPolicyRights, coder) == MagickTrue;
        };
        if (!policySet || !reads("PSD") || reads("PNG") || reads("MVG") || reads("MSL") || reads("SVG") || reads("TXT")
            || reads("URL") || m_api.IsRightsAuthorized(DelegatePolicyDomain, ExecutePolicyRights, "ps:alpha") == MagickTrue)
            m_problem = QStringLiteral("ImageMagick's security policy could not be set");
        else if (!limited)
            m_problem = QStringLiteral("ImageMagick's resource limits could not be set");
        else if (m_api.GetMagickResourceLimit(TimeResource) != MagickResourceInfinity)
            m_problem = QStringLiteral("ImageMagick's policy sets a time limit, which would end the program");
    }

    MagickApi m_api;
    QString m_problem;
    std::mutex m_lock;
};

const MagickApi& magick()
{
    return MagickLibrary::instance().api();
}

struct Deadline {
    std::chrono::steady_clock::time_point at;
    bool passed = false;
};

MagickBooleanType onProgress(const char*, const MagickOffsetType, const MagickSizeType, void* client)
{
    auto* deadline = static_cast<Deadline*>(client);
    if (!deadline->passed && std::chrono::steady_clock::now() >= deadline->at)
        deadline->passed = true;
    return deadline->passed ? MagickFalse : MagickTrue;
}

// One read of `data` by the named coder: the header only (ping) or the whole picture.
class MagickRead {
public:
    MagickRead(PictureFormat format, Bytes data, bool ping, Deadline* deadline)
        : m_exception(magick().AcquireExceptionInfo()), m_info(magick().AcquireImageInfo())
    {
        // The coder is named by magick and affirm. The file name is one under which no file can
        // exist: the CUT coder opens a palette file beside the name it is given (with a blocking
        // fopen, so a FIFO there would hang it), and an empty name means the current folder.
        const char* coder = coderFor(format);   // never null here: readWithMagick checked it
        std::snprintf(m_info->magick, sizeof m_info->magick, "%s", coder ? coder : "");
        std::snprintf(m_info->filename, sizeof m_info->filename, "%s", "/dev/null/picture");
        m_info->affirm = MagickTrue;
        if (format != PictureFormat::Pcd) {
            // The first picture only: a Photoshop file's merged picture, not every layer as an
            // image of its own; for PIX, without looking for a next one (its coder gives up on
            // the whole file when that look finds the end). A Photo CD's "scene" is its resolution:
            // unset, the base one (768 x 512).
            m_info->scene = 0;
            m_info->number_scenes = 1;
        }
        magick().SetImageInfoProgressMonitor(m_info, onProgress, deadline);
        m_image = ping ? magick().PingBlob(m_info, data.data(), data.size(), m_exception)
                       : magick().BlobToImage(m_info, data.data(), data.size(), m_exception);
    }
    ~MagickRead()
    {
        if (m_image)
            magick().DestroyImageList(m_image);
        magick().DestroyImageInfo(m_info);
        magick().DestroyExceptionInfo(m_exception);
    }
    MagickRead(const MagickRead&) = delete;
    MagickRead& operator=(const MagickRead&) = delete;

    Image* image() const { return m_image; }
    ExceptionInfo* exception() const { return m_exception; }
    // ImageMagick's reason when the read ended with an error (warnings do not count), else empty.
    QString error() const
    {
        if (m_exception->severity < ErrorException)
            return {};
        // The reason without the name and the source place ImageMagick adds ("... `name' @ file").
        QString reason = QString::fromLocal8Bit(m_exception->reason ? m_exception->reason : "");
        for (const QLatin1String mark : {QLatin1String(" `"), QLatin1String(" @ ")}) {
            const qsizetype at = reason.indexOf(mark);
            if (at >= 0)
                reason.truncate(at);
        }
        if (reason.isEmpty())
            reason = QStringLiteral("decode failed");
        // ImageMagick's own width, height, area or memory limit: the picture is too large for it.
        // (A side over the limit comes as an image error of that wording.)
        if (m_exception->severity == ResourceLimitError || reason == QLatin1String("width or height exceeds limit"))
            return QStringLiteral("picture too large (%1)").arg(reason);
        return reason;
    }

private:
    ExceptionInfo* m_exception;
    ImageInfo* m_info;
    Image* m_image = nullptr;
};

void describe(const Image* image, PictureInfo& info)
{
    info.width = int(std::min<size_t>(image->columns, INT32_MAX));
    info.height = int(std::min<size_t>(image->rows, INT32_MAX));
    const int colours = image->colorspace == CMYKColorspace ? 4 : image->colorspace == GRAYColorspace ? 1 : 3;
    info.hasAlpha = image->matte == MagickTrue;
    info.channels = colours + (info.hasAlpha ? 1 : 0);
    info.bitsPerSample = int(image->depth);
    info.bitsPerPixel = info.channels * info.bitsPerSample;
}

// libwmf hands the drawing code whatever its object table holds, so a metafile that selects an
// object it never made, or one it deleted, has ImageMagick draw with an uninitialised brush (found by
// fuzzing: a crash in CloneImage). Metafiles are walked here first: only known records, each inside
// the file, objects made in free slots of the table the header declares, and used (selected,
// filled with, deleted) only while they exist and as what they are; brushes of the styles that
// need no bitmap. Anything else is refused before ImageMagick sees it.
QString checkMetafile(Bytes data)
{
    size_t at = 0;
    if (has(data, 0, 22) && le32(data, 0) == 0x9AC6CDD7u)
        at = 22;   // the placeable header
    if (!has(data, at, 18))
        return errTruncated();
    const uint16_t type = le16(data, at), headerWords = le16(data, at + 2);
    if ((type != 1 && type != 2) || headerWords != 9)
        return errNotFormat(PictureFormat::Wmf);
    const int objectCount = le16(data, at + 10);
    if (objectCount > 4096)
        return errUnsupported(QStringLiteral("metafile with %1 objects").arg(objectCount));
    enum Kind : uint8_t { Free, Pen, Brush, Font, Palette, Region, Pattern };
    std::vector<Kind> objects(size_t(objectCount), Free);
    const auto make = [&](Kind kind) {
        for (Kind& slot : objects)
            if (slot == Free) {
                slot = kind;
                return true;
            }
        return false;
    };
    const auto is = [&](uint16_t index, std::initializer_list<Kind> kinds) {
        return index < objects.size() && std::find(kinds.begin(), kinds.end(), objects[index]) != kinds.end();
    };
    const QString bad = QStringLiteral("damaged metafile record");
    at += 18;
    for (;;) {
        if (!has(data, at, 6))
            return errTruncated();
        const uint32_t words = le32(data, at);
        const uint16_t function = le16(data, at + 4);
        if (words < 3 || !has(data, at, size_t(words) * 2))
            return bad;
        const size_t params = at + 6;
        const uint32_t count = words - 3;
        const auto param = [&](uint32_t i) { return i < count ? le16(data, params + 2 * i) : uint16_t(0xFFFF); };
        bool ok = true;
        switch (function) {
        case 0x0000: return {};   // the end
        // Object makers.
        case 0x02FA: ok = make(Pen); break;
        case 0x02FB: ok = make(Font); break;
        case 0x02FC: ok = count >= 1 && param(0) <= 2 && make(Brush); break;   // solid, null, hatched
        case 0x0142:
        case 0x01F9: ok = make(Pattern); break;
        case 0x00F7: ok = make(Palette); break;
        case 0x06FF: ok = make(Region); break;
        // Object users.
        case 0x012D: ok = is(param(0), {Pen, Brush, Font, Pattern, Region}); break;   // select
        case 0x01F0:   // delete
            ok = is(param(0), {Pen, Brush, Font, Pattern, Palette, Region});
            if (ok)
                objects[param(0)] = Free;
            break;
        case 0x0234: ok = is(param(0), {Palette}); break;
        case 0x012C:
        case 0x012B:
        case 0x012A: ok = is(param(0), {Region}); break;
        case 0x0228:
        case 0x0429: ok = is(param(0), {Region}) && is(param(1), {Brush, Pattern}); break;
        // The rest of the records libwmf plays, none of which names an object.
        case 0x001E: case 0x0035: case 0x0037: case 0x0102: case 0x0103: case 0x0104: case 0x0105:
        case 0x0106: case 0x0107: case 0x0108: case 0x0127: case 0x012E: case 0x0139: case 0x0201:
        case 0x0209: case 0x020A: case 0x020B: case 0x020C: case 0x020D: case 0x020E: case 0x020F:
        case 0x0211: case 0x0213: case 0x0214: case 0x0220: case 0x0231: case 0x0324: case 0x0325:
        case 0x0410: case 0x0412: case 0x0415: case 0x0416: case 0x0418: case 0x0419: case 0x041B:
        case 0x041F: case 0x0436: case 0x0521: case 0x0538: case 0x0548: case 0x061C: case 0x061D:
        case 0x0626: case 0x0817: case 0x081A: case 0x0830: case 0x0922: case 0x0940: case 0x0A32:
        case 0x0B23: case 0x0B41: case 0x0D33: case 0x0F43:
            break;
        default: ok = false; break;
        }
        if (!ok)
            return bad;
        at += size_t(words) * 2;
    }
}

QString tooLong(const DecodeLimits& limits)
{
    return QStringLiteral("decode took longer than %1 ms").arg(limits.maxMilliseconds);
}

} // namespace

Picture readWithMagick(PictureFormat format, Bytes data, const DecodeOptions& options, bool infoOnly)
{
    Picture result;
    PictureInfo& info = result.info;
    info.format = format;
    if (!coderFor(format))
        return failed(info, errNotFormat(format));
    if (data.empty())
        return failed(info, errTruncated());
    if (format == PictureFormat::Wmf) {
        const QString damage = checkMetafile(data);
        if (!damage.isEmpty())
            return failed(info, damage);
    }
    MagickLibrary& library = MagickLibrary::instance();
    if (!library.problem().isEmpty())
        return failed(info, library.problem());

    const std::lock_guard<std::mutex> oneAtATime(library.lock());
    Deadline deadline {std::chrono::steady_clock::now() + std::chrono::milliseconds(options.limits.maxMilliseconds)};
    {
        const MagickRead header(format, data, true, &deadline);
        if (deadline.passed)
            return failed(info, tooLong(options.limits));
        if (!header.image() || !header.error().isEmpty()) {
            const QString error = header.error();
            return failed(info, error.isEmpty() ? errNotFormat(format) : error);
        }
        describe(header.image(), info);
    }
    if (infoOnly)
        return result;
    QString error = admit(info, options, info.width, info.height);
    if (!error.isEmpty())
        return failed(info, error);
    if (int64_t(info.width) * info.height * kCacheBytesPerPixel > int64_t(kCacheMemory))
        return failed(info, errTooLarge(info.width, info.height));

    const MagickRead read(format, data, false, &deadline);
    Image* image = read.image();
    if (deadline.passed)
        return failed(info, tooLong(options.limits));
    if (!image || !read.error().isEmpty()) {
        error = read.error();
        return failed(info, error.isEmpty() ? QStringLiteral("no picture decoded") : error);
    }
    if (image->colorspace != sRGBColorspace && image->colorspace != GRAYColorspace
        && magick().TransformImageColorspace(image, sRGBColorspace) != MagickTrue)
        return failed(info, QStringLiteral("colour conversion failed"));

    // The picture as decoded (a metafile's size may differ from what its header promised).
    const int w = int(std::min<size_t>(image->columns, INT32_MAX)), h = int(std::min<size_t>(image->rows, INT32_MAX));
    const bool alpha = image->matte == MagickTrue;
    result.image = newImage(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32, options.limits, error);
    if (result.image.isNull())
        return failed(info, error);
    // Bytes in memory order of a 32-bit 0xAARRGGBB pixel.
    const char* map = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? "BGRA" : "ARGB";
    for (int y = 0; y < h; ++y) {
        if (magick().ExportImagePixels(image, 0, y, size_t(w), 1, map, CharPixel, result.image.scanLine(y), read.exception())
            != MagickTrue)
            return failed(info, QStringLiteral("decode failed"));
    }
    info.width = w;
    info.height = h;
    info.hasAlpha = alpha;
    return result;
}

} // namespace plat::detail
