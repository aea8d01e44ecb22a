// Windows icon and cursor files (our own reader): the directory, then one entry's PNG or DIB.
#include "platform/imaging/ReaderSupport.h"

#include <algorithm>

namespace plat::detail {

// Reads the 6-byte directory header and the 16-byte entry chosen by options.page, then decodes
// that entry's data as PNG or DIB. Width and height first come from the entry's bytes, where 0
// means 256. They are then replaced by the values in the entry's own header.
Picture readIco(Bytes data, const DecodeOptions& options, bool infoOnly)
{
    Picture result;
    PictureInfo& info = result.info;
    info.format = PictureFormat::Ico;
    if (!has(data, 0, 6))
        return failed(info, errTruncated());
    const uint16_t type = le16(data, 2);
    const uint16_t count = le16(data, 4);
    // The first field must be 0, the type must be 1 (icon) or 2 (cursor), and there must be at
    // least one entry.
    if (le16(data, 0) != 0 || (type != 1 && type != 2) || count == 0)
        return failed(info, errNotFormat(PictureFormat::Ico));
    info.format = type == 2 ? PictureFormat::Cur : PictureFormat::Ico;
    if (!has(data, 6, size_t(count) * 16))
        return failed(info, errTruncated());
    info.pageCount = count;
    const int page = options.page;
    if (page < 0 || page >= count)
        return failed(info, QStringLiteral("no icon %1").arg(page));
    const size_t entry = 6 + size_t(page) * 16;
    info.width = data[entry] ? data[entry] : 256;
    info.height = data[entry + 1] ? data[entry + 1] : 256;
    // Only icons take the entry's bit count here; cursors start at 0 and take their depth from the
    // entry's own header.
    info.bitsPerPixel = type == 1 ? le16(data, entry + 6) : 0;
    info.channels = 4;
    info.hasAlpha = true;
    const uint32_t size = le32(data, entry + 8);
    const uint32_t offset = le32(data, entry + 12);
    // The entry's data must lie wholly within the file and must not be empty.
    if (!has(data, offset, size) || size == 0)
        return failed(info, errTruncated());
    const Bytes block = data.subspan(offset, size);

    DecodeOptions inner;  // the entry's reader must not ask `accept` again
    inner.limits = options.limits;
    // The entry's own header knows its real size and depth better than the directory byte.
    Picture header;
    // The first bytes of the entry, at most 8, decide between PNG and DIB.
    const bool png = detectPictureFormat(block.first(std::min<size_t>(block.size(), 8))) == PictureFormat::Png;
    header = png ? readPng(block, inner, true) : readDib(block, options.limits, true, true);
    if (!header.error.isEmpty())
        return failed(info, header.error);
    info.width = header.info.width;
    info.height = header.info.height;
    // When the header gives no bit count, a PNG's depth is bits per sample times channels, e.g. 8
    // x 4 = 32.
    if (header.info.bitsPerPixel)
        info.bitsPerPixel = header.info.bitsPerPixel;
    else if (png)
        info.bitsPerPixel = header.info.bitsPerSample * header.info.channels;
    if (infoOnly)
        return result;
    // accept is asked only here, once the final size and depth are known.
    if (options.accept && !options.accept(info))
        return failed(info, QStringLiteral("refused"));
    Picture picture = png ? readPng(block, inner, false) : readDib(block, options.limits, true, false);
    if (!picture.ok())
        return failed(info, picture.error);
    // Converted to ARGB32 unless it already is.
    result.image = picture.image.format() == QImage::Format_ARGB32 ? picture.image
                                                                    : picture.image.convertToFormat(QImage::Format_ARGB32);
    result.partial = picture.partial;
    result.error = picture.error;
    return result;
}

} // namespace plat::detail
