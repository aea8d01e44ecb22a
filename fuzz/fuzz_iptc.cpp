// libFuzzer target: the JPEG segment walk, the segment list of a header read, the IIM read and the
// IPTC splice (exiv2 builds the new resource block) on arbitrary bytes. The input is tried as a
// whole file, as the IPTC resource of a Photoshop segment in front of a tiny valid JPEG, and as
// bare IIM data.
#include "fuzz/FuzzPicture.h"
#include "platform/imaging/Iptc.h"
#include "platform/imaging/Picture.h"

#include <QByteArray>

#include <algorithm>

namespace {

void spliceBack(const QByteArray& jpeg)
{
    const plat::JpegIptc read = plat::readJpegIptc(jpeg);
    std::vector<plat::IptcBlock> blocks = read.blocks;
    blocks.push_back({2, 120, QByteArrayLiteral("fuzz")});
    const QByteArray out = plat::spliceJpegIptc(jpeg, blocks);
    if (!out.isEmpty())
        plat::readJpegIptc(out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    // A 1 x 1 grey baseline JPEG after its start-of-image marker.
    static const QByteArray body = QByteArray::fromHex(
        "ffe000104a46494600010100000100010000ffdb00430003020202020203020202030303030406040404040408060605"
        "0609080a0a090809090a0c0f0c0a0b0e0b09090d110d0e0f101011100a0c12131210130f101010ffc0000b0800010001"
        "01011100ffc40014000100000000000000000000000000000003ffc40014100100000000000000000000000000000000"
        "ffda0008010100003f0027ffd9");
    const qsizetype room = 0xFFFF - 2 - 14 - 12;
    const QByteArray iim = input.left(room);
    QByteArray ps("Photoshop 3.0", 14);
    ps.append("8BIM\x04\x04\0\0", 8);
    const qsizetype n = iim.size();
    ps.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n)).append(iim);
    QByteArray wrapped = QByteArray::fromHex("ffd8ffed");
    wrapped.append(char((ps.size() + 2) >> 8)).append(char((ps.size() + 2) & 0xFF)).append(ps).append(body);

    std::vector<plat::JpegSegment> segments;
    plat::walkJpegSegments(input, segments);
    plat::readPictureHeaderData(input, fuzzOptions());
    spliceBack(input);
    spliceBack(wrapped);
    plat::parseIim(input);
    return 0;
}
