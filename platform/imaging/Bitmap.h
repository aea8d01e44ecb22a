#pragma once
// A bitmap with a pixel format, as the picture routines and their callers exchange them: an
// 8-bit bitmap with its palette, a 24-bit one in blue-green-red order, a 32-bit one, and a
// "modified" mark. The pixels live in a QImage, so a bitmap is drawn, scaled and saved with Qt's
// tools, and works on any thread.
//
//   Bit1  -> Format_Mono        Bit8  -> Format_Indexed8 (palette())   Bit16 -> Format_RGB16
//   Bit4  -> Format_Indexed8    Bit15 -> Format_RGB555                 Bit24 -> Format_BGR888
//   Bit32, Device -> Format_RGB32 (or ARGB32 when given a picture with alpha)
#include <QImage>
#include <QList>

namespace plat {

enum class PixelFormat { Device, Bit1, Bit4, Bit8, Bit15, Bit16, Bit24, Bit32 };

class Bitmap {
public:
    Bitmap() = default;

    PixelFormat pixelFormat() const { return m_format; }
    // Converts the pixels (palette formats use palette()).
    void setPixelFormat(PixelFormat format);

    int width() const { return m_image.width(); }
    int height() const { return m_image.height(); }
    bool isEmpty() const { return m_image.isNull(); }
    // Resizes to width x height in the current pixel format; the content is not kept.
    // 0 x 0 empties the bitmap. False when the size cannot be allocated (the bitmap is empty then).
    bool setSize(int width, int height);

    // The palette of the palette formats (entry i = colour of index i).
    const QList<QRgb>& palette() const { return m_palette; }
    void setPalette(const QList<QRgb>& palette);

    uchar* scanLine(int y) { return m_image.scanLine(y); }
    const uchar* scanLine(int y) const { return m_image.constScanLine(y); }

    const QImage& image() const { return m_image; }
    // Takes a decoded picture. The pixel format follows it: Indexed8/Grayscale8 become Bit8
    // (a grey picture without palette gets a grey one), BGR888 Bit24, the 32-bit formats Bit32.
    void assign(QImage image);

    bool modified = false;

    // Its QImage format for a pixel format.
    static QImage::Format imageFormat(PixelFormat format);

private:
    void applyPalette();

    PixelFormat m_format = PixelFormat::Device;
    QImage m_image;
    QList<QRgb> m_palette;
};

// The 256-entry palette where entry i is red, green and blue i.
QList<QRgb> grayPalette();

} // namespace plat
