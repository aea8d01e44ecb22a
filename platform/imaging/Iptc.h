#pragma once
// IPTC data (the Information Interchange Model) of JPEG files, as Photoshop stores it: an image
// resource block (id 0x0404) inside the "Photoshop 3.0" APP13 segments.
//
// Reading is ours: the segment walk, the resource walk and the IIM datasets, each bounded by the
// data it stands in, so a damaged block yields what parsed and says that it was damaged. Writing
// builds the IIM and the resource block through exiv2 (a module of ours, loaded at its first use)
// and splices the new APP13 segments into a copy of the file; every other byte (other segments,
// the scan data) stays as it was, so the picture is never re-encoded.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <vector>

namespace plat {

// One IIM dataset: record (1 envelope, 2 application, ...), dataset number and its bytes as stored.
struct IptcBlock {
    int record = 0;
    int dataset = 0;
    QByteArray bytes;
    bool operator==(const IptcBlock&) const = default;
};

struct JpegIptc {
    std::vector<IptcBlock> blocks;   // in stored order
    bool hasPhotoshop = false;       // the file has a "Photoshop 3.0" APP13 segment
    // The segments, the resource block or the IIM data did not parse whole: blocks hold what did,
    // and writing the file back would lose data.
    bool damaged = false;
    QString error;                   // what was damaged
};

// One marker segment before the first scan: FF, the marker, and for markers with a length its
// payload (jpegSegmentPayload). `offset` is where its FF stands, `size` counts every byte of the segment.
struct JpegSegment {
    uint8_t marker = 0;
    qsizetype offset = 0;
    qsizetype size = 0;
};

// The segments from SOI up to (not including) the first SOS. False when the file does not start
// as a JPEG or a segment runs past the end; `segments` then holds those before the fault.
bool walkJpegSegments(QByteArrayView jpeg, std::vector<JpegSegment>& segments);
QByteArrayView jpegSegmentPayload(QByteArrayView jpeg, const JpegSegment& segment);

// The IIM datasets of raw IIM bytes (0x1C, record, dataset, length, data ...). Trailing zero
// bytes are padding; anything else that does not parse marks the result damaged.
JpegIptc parseIim(QByteArrayView iim);

// The IPTC of a JPEG file.
JpegIptc readJpegIptc(QByteArrayView jpeg);

// The JPEG with its IPTC replaced by `blocks` (an empty list removes the IPTC resource); the
// other Photoshop resources are kept. The new APP13 segments stand where the first old one stood,
// or after the leading APP0 and APP1 segments; a resource block past 64 KB is split over several.
// Empty, with `error` set, when the file or its Photoshop data is damaged or exiv2 refuses the
// data (a non-repeatable dataset given twice).
QByteArray spliceJpegIptc(QByteArrayView jpeg, const std::vector<IptcBlock>& blocks, QString* error = nullptr);

} // namespace plat
