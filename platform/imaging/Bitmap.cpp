/*
 * Holds an image together with a pixel format and a palette. It maps each PixelFormat to a QImage
 * format and keeps the image's colour table in step with m_palette. setPixelFormat, setSize and
 * assign each end with applyPalette, and each sets modified when the image changes.
 */
#include "platform/imaging/Bitmap.h"

namespace plat {

// Entry i is the gray (i, i, i), a 256-step ramp from black to white.
QList<QRgb> grayPalette()
{
    QList<QRgb> table(256);
    for (int i = 0; i < 256; ++i)
        table[i] = qRgb(i, i, i);
    return table;
}

QImage::Format Bitmap::imageFormat(PixelFormat format)
{
    switch (format) {
    case PixelFormat::Bit1: return QImage::Format_Mono;
    // Bit4 has no four-bit QImage format, so it is held as eight bits per pixel.
    case PixelFormat::Bit4:
    case PixelFormat::Bit8: return QImage::Format_Indexed8;
    case PixelFormat::Bit15: return QImage::Format_RGB555;
    case PixelFormat::Bit16: return QImage::Format_RGB16;
    case PixelFormat::Bit24: return QImage::Format_BGR888;
    case PixelFormat::Bit32:
    case PixelFormat::Device: break;
    }
    return QImage::Format_RGB32;
}

void Bitmap::applyPalette()
{
    if (m_image.isNull() || (m_image.format() != QImage::Format_Indexed8 && m_image.format() != QImage::Format_Mono))
        return;
    QList<QRgb> table = m_palette;
    // A mono image uses two table entries and an indexed one uses 256, so a longer palette is cut
    // to fit.
    const int needed = m_image.format() == QImage::Format_Mono ? 2 : 256;
    if (table.size() > needed)
        table.resize(needed);
    m_image.setColorTable(table);
}

void Bitmap::setPixelFormat(PixelFormat format)
{
    if (format == m_format)
        return;
    m_format = format;
    if (m_image.isNull())
        return;
    const QImage::Format target = imageFormat(format);
    if (target == QImage::Format_Indexed8 || target == QImage::Format_Mono) {
        QList<QRgb> table = m_palette;
        // With no palette set, mono defaults to black and white, and eight-bit defaults to the
        // gray ramp.
        if (table.isEmpty())
            table = target == QImage::Format_Mono ? QList<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)} : grayPalette();
        m_image = m_image.convertToFormat(target, table);
    } else {
        m_image = m_image.convertToFormat(target);
    }
    applyPalette();
    modified = true;
}

bool Bitmap::setSize(int width, int height)
{
    // An unchanged size returns at once, keeping the pixels and leaving modified as it was.
    if (width == this->width() && height == this->height())
        return true;
    if (width <= 0 || height <= 0) {
        m_image = QImage();
        // Any non-positive side empties the image. Only 0 by 0 counts as success.
        return width == 0 && height == 0;
    }
    // A new QImage is made, so the old pixels are not carried over to the new size.
    m_image = QImage(width, height, imageFormat(m_format));
    applyPalette();
    modified = true;
    return !m_image.isNull();
}

void Bitmap::setPalette(const QList<QRgb>& palette)
{
    m_palette = palette;
    applyPalette();
}

void Bitmap::assign(QImage image)
{
    switch (image.format()) {
    case QImage::Format_Grayscale8:
        // The bytes stay as they are. Each gray level becomes an index into the gray ramp, so the
        // picture keeps its look when the gray palette is used.
        image.reinterpretAsFormat(QImage::Format_Indexed8);
        // An existing palette is kept only when the bitmap was already eight-bit.
        if (m_palette.isEmpty() || m_format != PixelFormat::Bit8)
            m_palette = grayPalette();
        m_format = PixelFormat::Bit8;
        break;
    case QImage::Format_Indexed8:
        m_palette = image.colorTable();
        m_format = PixelFormat::Bit8;
        break;
    case QImage::Format_BGR888: m_format = PixelFormat::Bit24; break;
    case QImage::Format_Mono:
        m_palette = image.colorTable();
        m_format = PixelFormat::Bit1;
        break;
    case QImage::Format_RGB555: m_format = PixelFormat::Bit15; break;
    case QImage::Format_RGB16: m_format = PixelFormat::Bit16; break;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32: m_format = PixelFormat::Bit32; break;
    default:
        // Any other format is converted to ARGB32 when it has alpha and to RGB32 otherwise, and is
        // recorded as Bit32.
        if (!image.isNull())
            image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        m_format = PixelFormat::Bit32;
        break;
    }
    m_image = std::move(image);
    applyPalette();
    modified = true;
}

} // namespace plat
