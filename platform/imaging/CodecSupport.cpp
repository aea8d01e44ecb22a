/*
 * Sets up libpng and libtiff so the picture readers get failures back as text rather than as
 * console output. libpng's error handler copies its message into the PngMessages passed as the
 * error pointer and leaves through png_longjmp, and setPngLimits bounds side lengths and chunk
 * memory. TIFF clients are opened through the loaded libtiff with handlers that keep the first
 * error in a TiffMessages; both open calls store their options in the TiffHandle, so its
 * destructor frees them together with the TIFF. tiffUndecodable and readTiffLayout then inspect
 * the current directory, the first partly by reading its raw entries through the client's own seek
 * and read.
 */
#include "platform/imaging/CodecSupport.h"
#include "platform/imaging/ReaderSupport.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace plat::detail {

// Copies at most 255 characters through "%s", so the message is never treated as a format, and
// sets badChecksum when the copied text ends in libpng's CRC wording. png_longjmp does not return.
void pngOnError(png_structp png, png_const_charp message)
{
    auto* m = static_cast<PngMessages*>(png_get_error_ptr(png));
    std::snprintf(m->message, sizeof m->message, "%s", message);
    // libpng words it "<chunk>: CRC error".
    const size_t length = std::strlen(m->message);
    constexpr std::string_view crc = "CRC error";
    m->badChecksum = length >= crc.size() && crc == std::string_view(m->message + length - crc.size());
    png_longjmp(png, 1);
}

// Warnings are dropped and decoding goes on.
void pngOnWarning(png_structp, png_const_charp) {}

bool createPngRead(PngReadStruct& rs, PngMessages* messages)
{
    // messages becomes the error pointer pngOnError reads back, so it must outlive the struct; on
    // a partial failure the struct's destructor still frees what was made.
    rs.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, messages, pngOnError, pngOnWarning);
    if (!rs.png)
        return false;
    rs.info = png_create_info_struct(rs.png);
    return rs.info != nullptr;
}

void setPngLimits(png_structp png, const DecodeLimits& limits)
{
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // Let the fuzzer reach the pixel code without forging checksums.
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#endif
    // Each side is capped by the whole pixel budget (a picture one row high being the widest
    // allowed), clipped to the 31-bit range libpng takes.
    const int64_t side = std::min<int64_t>(limits.maxSourcePixels, 0x7FFFFFFF);
    png_set_user_limits(png, png_uint_32(side), png_uint_32(side));
    // Memory for any one chunk is capped at maxBytes or 64 MiB, whichever is less, and the number
    // of stored ancillary chunks at 1000.
    png_set_chunk_malloc_max(png, png_alloc_size_t(std::min<int64_t>(limits.maxBytes, 64 << 20)));
    png_set_chunk_cache_max(png, 1000);
}

namespace {

int tiffOnError(TIFF*, void* user, const char* module, const char* format, va_list ap)
{
    auto* m = static_cast<TiffMessages*>(user);
    // Only the first error is kept, formatted from libtiff's printf-style arguments, cut to 511
    // characters and prefixed by the module when there is one; later errors are only counted.
    if (m->errors++ == 0) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, ap);
        m->error = module ? QStringLiteral("%1: %2").arg(QString::fromLatin1(module), QString::fromLatin1(text))
                          : QString::fromLatin1(text);
    }
    return 1;  // handled: the process-wide handler (stderr) is not called
}

// Warnings are claimed as handled and discarded.
int tiffOnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }
// A read client refuses every write with -1; closing does nothing, as the handle stays the
// caller's.
tsize_t tiffNoWrite(thandle_t, tdata_t, tsize_t) { return -1; }
int tiffNoClose(thandle_t) { return 0; }

// libtiff is loaded with the first TIFF: false, with the reason in messages, when it cannot be.
bool tiffLoaded(TiffMessages* messages)
{
    // An empty error from tiffApi means the library loaded.
    if (tiffApi().error.isEmpty())
        return true;
    messages->error = tiffApi().error;
    return false;
}

} // namespace

TIFF* openTiffClient(TiffHandle& h, const TiffClient& client, TiffMessages* messages, int64_t maxAlloc)
{
    if (!tiffLoaded(messages))
        return nullptr;
    // The options go into h before any later step can fail, so TiffHandle frees them on every
    // return path.
    h.opts = tiffApi().TIFFOpenOptionsAlloc();
    if (!h.opts) {
        messages->error = QStringLiteral("out of memory");
        return nullptr;
    }
    // Caps any single allocation libtiff makes while reading this file.
    tiffApi().TIFFOpenOptionsSetMaxSingleMemAlloc(h.opts, tmsize_t(std::min<int64_t>(maxAlloc, INT64_MAX)));
    tiffApi().TIFFOpenOptionsSetErrorHandlerExtR(h.opts, tiffOnError, messages);
    tiffApi().TIFFOpenOptionsSetWarningHandlerExtR(h.opts, tiffOnWarning, messages);
    // Not "m": with mapping off, libtiff 4.5 refuses every uncompressed tile whose size is not a
    // multiple of 1024 bytes (it compares the tile size with its rounded-up read buffer).
    h.tif = tiffApi().TIFFClientOpenExt("picture", "r", client.handle, client.read, tiffNoWrite, client.seek,
                                        tiffNoClose, client.size, client.map, client.unmap, h.opts);
    // libtiff can fail without calling the error handler; the file is then reported as not a TIFF.
    if (!h.tif && messages->error.isEmpty())
        messages->error = errNotFormat(PictureFormat::Tiff);
    return h.tif;
}

namespace {
// The write client's read always fails and its map reports no mapping, so data moves only through
// write and seek.
tsize_t tiffNoRead(thandle_t, tdata_t, tsize_t) { return -1; }
int tiffNoMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void tiffNoUnmap(thandle_t, tdata_t, toff_t) {}
} // namespace

TIFF* openTiffWriteClient(TiffHandle& h, thandle_t handle, TIFFReadWriteProc write, TIFFSeekProc seek,
                          TIFFSizeProc size, TiffMessages* messages)
{
    if (!tiffLoaded(messages))
        return nullptr;
    h.opts = tiffApi().TIFFOpenOptionsAlloc();
    if (!h.opts) {
        messages->error = QStringLiteral("out of memory");
        return nullptr;
    }
    tiffApi().TIFFOpenOptionsSetErrorHandlerExtR(h.opts, tiffOnError, messages);
    tiffApi().TIFFOpenOptionsSetWarningHandlerExtR(h.opts, tiffOnWarning, messages);
    h.tif = tiffApi().TIFFClientOpenExt("picture", "w", handle, tiffNoRead, write, seek, tiffNoClose, size,
                                        tiffNoMap, tiffNoUnmap, h.opts);
    // Without a message from the handler a general one is given.
    if (!h.tif && messages->error.isEmpty())
        messages->error = QStringLiteral("cannot start the TIFF file");
    return h.tif;
}

namespace {

// Photometric and ColorMap as the file stores them in the current directory. libtiff rewrites a
// palette directory without a colour map it accepts (none, or one of the wrong length) to grey or
// RGB while reading it, so what it reports afterwards no longer says the picture was a palette one.
struct StoredTiffTags {
    uint16_t photometric = 0;
    bool hasPhotometric = false;
    uint64_t colourMapValues = 0;
    bool hasColourMap = false;
};

// Reads the current directory's entry count and entries itself, through the client's seek and
// read, and decodes them in the file's byte order; a short read before the loop returns no tags.
// Classic files use a 2-byte count, 12-byte entries and a value field at 8; BigTIFF uses 8, 20 and
// 12.
StoredTiffTags readStoredTags(TIFF* tif)
{
    StoredTiffTags tags;
    const thandle_t handle = tiffApi().TIFFClientdata(tif);
    const TIFFReadWriteProc read = tiffApi().TIFFGetReadProc(tif);
    const TIFFSeekProc seek = tiffApi().TIFFGetSeekProc(tif);
    const bool big = tiffApi().TIFFIsBigTIFF(tif) != 0;
    const bool bigEndian = tiffApi().TIFFIsBigEndian(tif) != 0;
    // Assembles width bytes in the file's byte order: bytes 01 02 give 0x0201 little-endian and
    // 0x0102 big-endian.
    const auto number = [&](const uint8_t* p, int width) {
        uint64_t v = 0;
        for (int i = 0; i < width; ++i)
            v = bigEndian ? (v << 8) | p[i] : v | uint64_t(p[i]) << (8 * i);
        return v;
    };
    const auto readAt = [&](uint64_t offset, void* into, size_t size) {
        // True only when the seek lands on the offset and the whole size is read.
        return seek(handle, toff_t(offset), SEEK_SET) == toff_t(offset)
               && read(handle, into, tsize_t(size)) == tsize_t(size);
    };
    const uint64_t at = tiffApi().TIFFCurrentDirOffset(tif);
    const int countWidth = big ? 8 : 2, entrySize = big ? 20 : 12, valueAt = big ? 12 : 8;
    uint8_t head[8] = {};
    // An offset of 0 is treated as no current directory.
    if (at == 0 || !readAt(at, head, size_t(countWidth)))
        return tags;
    const uint64_t count = number(head, countWidth);
    if (count > 65535)   // libtiff itself refuses more
        return tags;
    std::vector<uint8_t> entries(size_t(count) * size_t(entrySize));
    if (!entries.empty() && !readAt(at + uint64_t(countWidth), entries.data(), entries.size()))
        return tags;
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* e = entries.data() + i * uint64_t(entrySize);
        const uint64_t tag = number(e, 2), type = number(e + 2, 2), values = number(e + 4, big ? 8 : 4);
        // A single photometric value sits left-justified in the value field, so its first 1, 2 or
        // 4 bytes hold it in either byte order; other types are skipped.
        if (tag == TIFFTAG_PHOTOMETRIC && values >= 1) {
            const int width = type == TIFF_BYTE ? 1 : type == TIFF_SHORT ? 2 : type == TIFF_LONG ? 4 : 0;
            if (width > 0) {
                tags.hasPhotometric = true;
                tags.photometric = uint16_t(number(e + valueAt, width));
            }
        } else if (tag == TIFFTAG_COLORMAP) {
            tags.hasColourMap = true;
            tags.colourMapValues = values;
        }
    }
    return tags;
}

} // namespace

QString tiffUndecodable(TIFF* tif)
{
    // A compression this libtiff cannot decode is reported first, whatever the photometric.
    uint16_t compression = COMPRESSION_NONE;
    tiffApi().TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (!tiffApi().TIFFIsCODECConfigured(compression))
        return errUnsupported(QStringLiteral("TIFF compression %1").arg(compression));
    uint16_t photometric = 0;
    const bool hasPhotometric = tiffApi().TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 0;
    // The stored photometric wins over libtiff's, which may have been rewritten away from palette;
    // with neither there is nothing to report.
    const StoredTiffTags stored = readStoredTags(tif);
    if (stored.hasPhotometric)
        photometric = stored.photometric;
    else if (!hasPhotometric)
        return {};
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    // Only a palette picture whose map libtiff did not accept is reported here.
    if (photometric != PHOTOMETRIC_PALETTE || tiffApi().TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue))
        return {};
    if (!stored.hasColourMap)
        return QStringLiteral("palette TIFF without a colour map");
    // Bits default to 1. A colour map needs three values per index, 3 × 2^bits: 768 for 8-bit
    // samples; above 24 bits the count is not worked out.
    uint16_t bits = 1;
    tiffApi().TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    if (bits > 24)
        return QStringLiteral("palette TIFF of %1-bit samples").arg(bits);
    return QStringLiteral("palette TIFF whose colour map holds %1 values where %2-bit samples need %3")
        .arg(stored.colourMapValues)
        .arg(bits)
        .arg(3ull << bits);
}

TiffLayout readTiffLayout(TIFF* tif, PictureInfo& info)
{
    TiffLayout l;
    // Width and height stay 0 when their tags are missing; the other fields take libtiff's
    // defaults.
    tiffApi().TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width);
    tiffApi().TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height);
    tiffApi().TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samplesPerPixel);
    tiffApi().TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bitsPerSample);
    tiffApi().TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &l.extraSamples, &l.extraTypes);
    info.width = int(std::min<uint32_t>(l.width, INT32_MAX));
    info.height = int(std::min<uint32_t>(l.height, INT32_MAX));
    info.channels = l.samplesPerPixel;
    info.bitsPerSample = l.bitsPerSample;
    // Any extra sample counts as alpha, whatever its type.
    info.hasAlpha = l.extraSamples > 0;
    return l;
}

} // namespace plat::detail
