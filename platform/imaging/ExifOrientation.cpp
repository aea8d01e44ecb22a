#include "platform/imaging/ExifOrientation.h"
#include "platform/loader/ExifApi.h"

#include <QTransform>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace plat {

namespace {

// The payload of the first APP1 segment that starts with "Exif\0\0", walked from the start of
// image up to the first scan; empty when there is none.
QByteArrayView exifSegment(QByteArrayView jpeg)
{
    const auto* d = reinterpret_cast<const uint8_t*>(jpeg.data());
    const qsizetype n = jpeg.size();
    if (n < 4 || d[0] != 0xFF || d[1] != 0xD8)
        return {};
    qsizetype at = 2;
    while (at + 4 <= n) {
        if (d[at] != 0xFF)
            return {};
        const uint8_t marker = d[at + 1];
        if (marker == 0xFF) {   // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9)   // start of scan, end of image
            return {};
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {   // markers without a length
            at += 2;
            continue;
        }
        const qsizetype length = (qsizetype(d[at + 2]) << 8) | d[at + 3];
        if (length < 2 || at + 2 + length > n)
            return {};
        if (marker == 0xE1 && length >= 8 && std::memcmp(d + at + 4, "Exif\0\0", 6) == 0)
            return jpeg.sliced(at + 4, length - 2);
        at += 2 + length;
    }
    return {};
}

// Null when out of memory or when libexif cannot be loaded: the picture is then shown as it is
// stored, as with no EXIF block.
ExifData* newExifData()
{
    return exifApi().error.isEmpty() ? exifApi().exif_data_new() : nullptr;
}

} // namespace

int jpegExifOrientation(QByteArrayView jpeg)
{
    const QByteArrayView segment = exifSegment(jpeg);
    if (segment.isEmpty())
        return 1;
    ExifData* data = newExifData();
    if (!data)
        return 1;
    // Only the tags are wanted: no maker notes, no repairs of the block.
    exifApi().exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exifApi().exif_data_unset_option(data, EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    exifApi().exif_data_set_option(data, EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
    exifApi().exif_data_load_data(data, reinterpret_cast<const unsigned char*>(segment.data()),
                                  unsigned(segment.size()));
    int orientation = 1;
    if (ExifEntry* entry = exifApi().exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
        entry && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->size >= 2 && entry->data) {
        const int value = exifApi().exif_get_short(entry->data, exifApi().exif_data_get_byte_order(data));
        if (value >= 1 && value <= 8)
            orientation = value;
    }
    exifApi().exif_data_unref(data);
    return orientation;
}

bool exifResolution(QByteArrayView payload, int& dpiX, int& dpiY)
{
    if (payload.size() < 8 || std::memcmp(payload.data(), "Exif\0\0", 6) != 0)
        return false;
    ExifData* data = newExifData();
    if (!data)
        return false;
    exifApi().exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exifApi().exif_data_unset_option(data, EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    exifApi().exif_data_set_option(data, EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
    exifApi().exif_data_load_data(data, reinterpret_cast<const unsigned char*>(payload.data()),
                                  unsigned(payload.size()));
    const ExifByteOrder order = exifApi().exif_data_get_byte_order(data);
    auto rational = [&](ExifTag tag) -> double {
        ExifEntry* e = exifApi().exif_content_get_entry(data->ifd[EXIF_IFD_0], tag);
        if (!e || e->format != EXIF_FORMAT_RATIONAL || e->components < 1 || e->size < 8 || !e->data)
            return 0;
        const ExifRational r = exifApi().exif_get_rational(e->data, order);
        return r.denominator ? double(r.numerator) / r.denominator : 0;
    };
    const double x = rational(EXIF_TAG_X_RESOLUTION), y = rational(EXIF_TAG_Y_RESOLUTION);
    int unit = 2;   // inches unless stated
    if (ExifEntry* e = exifApi().exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_RESOLUTION_UNIT);
        e && e->format == EXIF_FORMAT_SHORT && e->size >= 2 && e->data)
        unit = exifApi().exif_get_short(e->data, order);
    exifApi().exif_data_unref(data);
    if (x <= 0 || y <= 0 || x > 1e6 || y > 1e6 || (unit != 2 && unit != 3))
        return false;
    const double scale = unit == 3 ? 2.54 : 1.0;
    dpiX = int(std::lround(x * scale));
    dpiY = int(std::lround(y * scale));
    return true;
}

bool orientationSwapsSides(int orientation)
{
    return orientation >= 5 && orientation <= 8;
}

QSize orientedSize(QSize stored, int orientation)
{
    return orientationSwapsSides(orientation) ? stored.transposed() : stored;
}

QImage applyOrientation(QImage image, int orientation)
{
    if (image.isNull())
        return image;
    switch (orientation) {
    case 2: return image.mirrored(true, false);
    case 3: return image.transformed(QTransform().rotate(180));
    case 4: return image.mirrored(false, true);
    // 5: mirrored along the main diagonal (a quarter turn clockwise of the left-right mirror).
    case 5: return image.mirrored(true, false).transformed(QTransform().rotate(270));
    case 6: return image.transformed(QTransform().rotate(90));
    // 7: mirrored along the other diagonal.
    case 7: return image.mirrored(true, false).transformed(QTransform().rotate(90));
    case 8: return image.transformed(QTransform().rotate(270));
    default: return image;
    }
}

} // namespace plat
