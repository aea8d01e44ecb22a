// libFuzzer target: the EXIF orientation of a JPEG and the picture service's chain on arbitrary
// bytes. The input is tried as it is (a whole file) and as the payload of an EXIF segment in front
// of a tiny valid JPEG, so that the EXIF parser sees hostile blocks and the picture is turned.
#include "core/PictureService.h"
#include "fuzz/FuzzPicture.h"
#include "platform/imaging/ExifOrientation.h"

#include <QByteArray>

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    // A 1 x 1 grey baseline JPEG after its start-of-image marker.
    static const QByteArray body = QByteArray::fromHex(
        "ffe000104a46494600010100000100010000ffdb00430003020202020203020202030303030406040404040408060605"
        "0609080a0a090809090a0c0f0c0a0b0e0b09090d110d0e0f101011100a0c12131210130f101010ffc0000b0800010001"
        "01011100ffc40014000100000000000000000000000000000003ffc40014100100000000000000000000000000000000"
        "ffda0008010100003f0027ffd9");
    QByteArray wrapped = QByteArray::fromHex("ffd8ffe1");
    const qsizetype length = std::min<qsizetype>(input.size() + 8, 0xFFFF);
    wrapped.append(char(length >> 8)).append(char(length & 0xFF)).append("Exif\0\0", 6);
    wrapped.append(input.left(length - 8)).append(body);
    for (const QByteArray* bytes : {&input, static_cast<const QByteArray*>(&wrapped)}) {
        plat::jpegExifOrientation(*bytes);
        TPictureRequest request;
        request.Bytes = *bytes;
        request.NameHint = QStringLiteral("fuzz.jpg");
        request.Limits = fuzzOptions().limits;
        LoadPicture(request);
        request.Target = QSize(40, 30);
        LoadPicture(request);
    }
    return 0;
}
