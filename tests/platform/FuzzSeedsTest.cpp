// Writes the seed files of the picture fuzz targets (fuzz/seeds/<reader>/): small valid files of
// each format, made by the fixture builders. Run by hand after changing a reader's formats:
//   build/bin/test_platform --gtest_also_run_disabled_tests --gtest_filter='*WriteFuzzSeeds*'
#include "tests/support/PictureFixtures.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace testsupport;

// The DISABLED_ prefix makes gtest skip this unless --gtest_also_run_disabled_tests is given. It
// writes into the source tree, not into a temporary folder.
TEST(FuzzSeeds, DISABLED_WriteFuzzSeeds)
{
    const QString root = qEnvironmentVariable("PIVORA_SOURCE_DIR") + "/fuzz/seeds/";
    // If the variable were empty, root would become the absolute "/fuzz/seeds/". The assert stops
    // the test before any write can land there.
    ASSERT_FALSE(qEnvironmentVariable("PIVORA_SOURCE_DIR").isEmpty());
    // mkpath creates the reader folder and any parents. Truncate makes a rerun replace a longer
    // old seed instead of leaving its tail. A failed ASSERT inside the lambda returns only from
    // the lambda, so the remaining seeds are still attempted.
    auto write = [&](const char* reader, const char* name, const QByteArray& bytes) {
        QDir().mkpath(root + reader);
        QFile f(root + reader + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    // Every seed uses the same small 13 x 9 size, so the files stay small for the fuzzers.
    const QImage rgb = makeTestImage(13, 9), rgba = makeTestImage(13, 9, true), grey = makeGrayImage(13, 9);
    // idx256 is built with 200 colours. It feeds the 8-bit BMP, 8-bit PCX and CUT seeds.
    const QImage idx16 = makeIndexedImage(13, 9, 16), idx256 = makeIndexedImage(13, 9, 200), idx2 = makeIndexedImage(13, 9, 2);
    write("jpeg", "rgb.jpg", makeJpeg(rgb));
    write("jpeg", "grey.jpg", makeJpeg(rgb, {JpegMarker::QuantFirst, JpegColour::Gray}));
    write("jpeg", "cmyk.jpg", makeJpeg(rgb, {JpegMarker::Exif, JpegColour::Cmyk}));
    write("jpeg", "progressive.jpg", makeJpeg(rgb, {JpegMarker::Jfif, JpegColour::Rgb, 80, true}));
    write("png", "rgb.png", makePng(rgb));
    write("png", "rgba.png", makePng(rgba));
    write("png", "palette.png", makePng(idx16));
    write("png", "grey.png", makePng(grey));
    // Builds PNGs directly from a PngSpec, which covers combinations a QImage cannot give makePng.
    // The colour types follow the PNG standard: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6
    // RGBA.
    const auto png = [](int colorType, int bitDepth, bool transparency, bool interlaced = false) {
        PngSpec spec;
        spec.colorType = colorType;
        spec.bitDepth = bitDepth;
        spec.transparency = transparency;
        spec.interlaced = interlaced;
        spec.width = 13;
        spec.height = 9;
        spec.idatBytes = 64;
        return makePngOf(spec).bytes;
    };
    write("png", "grey-alpha.png", png(4, 8, false));
    write("png", "grey16-trns.png", png(0, 16, true));
    write("png", "rgb16-trns.png", png(2, 16, true));
    write("png", "rgba16.png", png(6, 16, false));
    write("png", "palette-trns.png", png(3, 8, true));
    write("png", "interlaced.png", png(2, 8, false, true));
    write("gif", "one.gif", makeGif(13, 9, {GifFrame{idx16, {}, 10, 0, -1}}));
    write("gif", "two.gif", makeGif(16, 12, {GifFrame{idx16, {0, 0}, 5, 2, 3}, GifFrame{idx2, {3, 2}, 5, 3, -1}}, true));
    write("tiff", "rgb.tif", makeTiff({rgb}));
    write("tiff", "pages.tif", makeTiff({rgba, rgb}));
    write("tiff", "tiles.tif", makeTiff({rgb}, {1, 16}));
    write("tiff", "palette.tif", makePaletteTiff(idx16));
    write("jp2", "rgb.jp2", makeJpeg2000(rgb, true, 3));
    write("jp2", "grey.j2k", makeJpeg2000(grey, false, 2));
    write("bmp", "24.bmp", makeBmp(rgb, 24));
    write("bmp", "32a.bmp", makeBmp(rgba, 32));
    write("bmp", "16.bmp", makeBmp(rgb, 16));
    write("bmp", "8rle.bmp", makeBmp(idx256, 8, true));
    write("bmp", "4rle.bmp", makeBmp(idx16, 4, true));
    write("bmp", "1.bmp", makeBmp(idx2, 1));
    write("ico", "two.ico", makeIco({{idx16, 4}, {rgba, 32}}));
    write("ico", "png.ico", makeIco({{rgba, 32, true}}));
    write("ico", "cursor.cur", makeIco({{idx2, 1}}, 2));
    write("pcx", "8.pcx", makePcx(idx256, 8));
    write("pcx", "24.pcx", makePcx(rgb, 24));
    write("pcx", "4.pcx", makePcx(idx16, 4));
    write("pcx", "1.pcx", makePcx(idx2, 1));
    write("tga", "24rle.tga", makeTga(rgb, 24, true));
    write("tga", "32.tga", makeTga(rgba, 32, false, true));
    write("tga", "mapped.tga", makeTga(idx16, 8, true));
    write("tga", "grey.tga", makeTga(grey, 8));
    // Writes p1.pnm to p6.pnm, one per PNM kind. Only kind 6 gets a maximum of 65535, which under
    // the Netpbm rules means two bytes per sample, so one seed covers 16-bit data.
    for (int kind = 1; kind <= 6; ++kind)
        write("pnm", QByteArray("p" + QByteArray::number(kind) + ".pnm").constData(), makePnm(rgb, kind, kind == 6 ? 65535 : 255));
    write("sgi", "grey.sgi", makeSgi(grey, 1));
    write("sgi", "rgb-rle.sgi", makeSgi(rgb, 3, true));
    write("sgi", "rgba16.sgi", makeSgi(rgba, 4, true, 2));
    // The fallback target's first byte picks the format: 0 PSD, 1 WMF, 2 PCD, 3 CUT, 4 PIX.
    // (No PCD seed: its smallest file is 786 KB of fixed-size planes.)
    auto picked = [](char format, const QByteArray& file) { return QByteArray(1, format) + file; };
    // The leading byte selects the fallback format, so the file bytes start at offset 1. Seeds
    // exist for 0, 1, 3 and 4.
    write("fallback", "raw.psd", picked(0, makePsd(rgba)));
    // A second PSD, produced by ImageMagick instead of the fixture builder.
    write("fallback", "convert.psd", picked(0, convertWithImageMagick(rgb, "PSD")));
    write("fallback", "rects.wmf", picked(1, makeWmf(26, 18, {{QRect(0, 0, 26, 18), qRgb(200, 10, 10)},
                                                               {QRect(3, 2, 9, 7), qRgb(10, 10, 200)}})));
    // CUT takes the 200-colour indexed picture.
    write("fallback", "halo.cut", picked(3, makeCut(idx256)));
    write("fallback", "rgb.pix", picked(4, makePix(rgb)));
}
