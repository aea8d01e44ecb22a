// The JPEG writer as a whole process, for bench/save.sh:
//   bench_save encode <out-folder> <ppm>...   reads each picture and writes <out-folder>/<name>.jpg
//                                            at quality 90 (4:2:0, baseline, integer DCT, no
//                                            optimisation) as the batch conversion does: a binary
//                                            map's rows go to the writer as they are read
//                                            (encodePictureFileAsJpeg), any other file is decoded
//                                            and encoded whole; the file is written plainly,
//                                            without the conversion's fsync, as cjpeg writes its own
#include "platform/imaging/Picture.h"
#include "platform/imaging/PictureFile.h"
#include "platform/imaging/PictureWriter.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 4 || std::strcmp(argv[1], "encode") != 0) {
        std::fprintf(stderr, "usage: bench_save encode <out-folder> <ppm>...\n");
        return 2;
    }
    plat::SaveOptions options;
    options.jpegQuality = 90;
    for (int i = 3; i < argc; ++i) {
        const QString in = QString::fromLocal8Bit(argv[i]);
        QByteArray bytes;
        {
            plat::RegularFile file(in);
            plat::StreamedJpeg streamed = plat::encodePictureFileAsJpeg(file, options);
            if (streamed.taken && !streamed.readError.isEmpty()) {
                std::fprintf(stderr, "%s: %s\n", argv[i], qPrintable(streamed.readError));
                return 1;
            }
            bytes = std::move(streamed.bytes);
            if (!streamed.taken) {
                const plat::Picture picture = plat::decodePictureFile(file);
                if (!picture.ok()) {
                    std::fprintf(stderr, "%s: %s\n", argv[i], qPrintable(picture.error));
                    return 1;
                }
                bytes = plat::encodePicture(picture.image, plat::SaveFormat::Jpeg, options);
            }
        }
        QFile out(QString::fromLocal8Bit(argv[2]) + QLatin1Char('/') + QFileInfo(in).completeBaseName() + QStringLiteral(".jpg"));
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            return 1;
    }
    return 0;
}
