#pragma once
// Shared body of the picture fuzz targets: header, full decode, a reduced decode and a second
// page/frame, and for PNG and TIFF the streaming reduction of the same bytes as a file (PNG also
// its full decode from that file), all under small limits so a hostile header is refused quickly.
#include "platform/imaging/Picture.h"
#include "platform/imaging/StreamingReduce.h"

#include <QByteArrayView>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

inline plat::DecodeOptions fuzzOptions()
{
    plat::DecodeOptions options;
    options.limits.maxPixels = 4 << 20;
    options.limits.maxSourcePixels = 16 << 20;
    options.limits.maxBytes = 64 << 20;
    options.limits.maxMilliseconds = 2000;   // well inside libFuzzer's -timeout
    return options;
}

inline void fuzzPicture(const uint8_t* data, size_t size, plat::PictureFormat hint)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    plat::DecodeOptions options = fuzzOptions();
    plat::readPictureHeaderData(bytes, options, hint);
    plat::Picture full = plat::decodePictureData(bytes, options, hint);
    if (full.ok()) {
        // Touch every pixel so reads of uninitialised or out-of-range memory show.
        uint32_t sum = 0;
        for (int y = 0; y < full.image.height(); ++y)
            for (qsizetype i = 0; i < full.image.bytesPerLine(); ++i)
                sum += full.image.constScanLine(y)[i];
        static volatile uint32_t sink;
        sink = sum;
        (void)sink;
    }
    options.scaleDenom = 1 << (size % 4);
    options.targetSize = (size & 4) ? QSize(7, 5) : QSize();
    options.fast = size & 8;
    options.page = 1;
    plat::decodePictureData(bytes, options, hint);
    if (plat::canStreamReduce(hint)) {
        static QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("input"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes.data(), bytes.size()) == bytes.size()) {
            file.close();
            const QSize target = (size & 16) ? QSize(3, 2) : QSize(40, 30);
            plat::decodeReducedFile(path, [&](const plat::PictureInfo&) { return target; }, options.limits);
            if (hint == plat::PictureFormat::Png)
                plat::decodePicture(path, fuzzOptions());   // read from the file as it is decoded
        }
    }
}
