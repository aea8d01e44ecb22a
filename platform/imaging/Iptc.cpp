/*
 * Reads the IPTC datasets a JPEG carries in its Photoshop (APP13) segments, and writes a new set
 * of datasets back into the JPEG. Reading goes through walkJpegSegments() over the markers,
 * photoshopData() to join the Photoshop segments' resource data, iptcResources() to pick out the
 * IPTC resources, and parseIim() to split them into datasets. A stage that fails marks the result
 * damaged but keeps what it parsed. Writing runs the same first three stages and stops at any
 * failure. exiv2's build_irb then rebuilds the resource data, which is cut into new segments that
 * replace the old Photoshop ones.
 */
#include "platform/imaging/Iptc.h"

#include "platform/loader/Exiv2Api.h"

#include <cstring>
#include <set>

namespace plat {

namespace {

constexpr char kPhotoshop[] = "Photoshop 3.0";   // with its zero byte: 14 bytes
constexpr qsizetype kPhotoshopSize = 14;
constexpr uint16_t kIptcResource = 0x0404;
// A segment's 16-bit length counts its own two bytes, so a payload holds at most 65535 - 2 bytes.
constexpr qsizetype kMaxSegmentPayload = 65533;

uint8_t at(QByteArrayView d, qsizetype i) { return uint8_t(d[i]); }
uint32_t be16(QByteArrayView d, qsizetype i) { return (uint32_t(at(d, i)) << 8) | at(d, i + 1); }
uint32_t be32(QByteArrayView d, qsizetype i) { return (be16(d, i) << 16) | be16(d, i + 2); }

bool isPhotoshopSegment(QByteArrayView jpeg, const JpegSegment& s)
{
    // Marker 0xED is APP13; only those starting with the signature and its zero byte are taken,
    // and other APP13 segments are left out.
    const QByteArrayView payload = jpegSegmentPayload(jpeg, s);
    return s.marker == 0xED && payload.size() >= kPhotoshopSize
        && std::memcmp(payload.data(), kPhotoshop, size_t(kPhotoshopSize)) == 0;
}

// The joined resource data of the Photoshop segments, in file order.
QByteArray photoshopData(QByteArrayView jpeg, const std::vector<JpegSegment>& segments, bool* found)
{
    QByteArray out;
    *found = false;
    for (const JpegSegment& s : segments) {
        if (!isPhotoshopSegment(jpeg, s))
            continue;
        *found = true;
        // The signature is cut from each segment and the rest appended, so resource data split
        // over several segments is whole again.
        out.append(jpegSegmentPayload(jpeg, s).sliced(kPhotoshopSize));
    }
    return out;
}

// The IPTC resources of Photoshop resource data, joined; false when the resources do not parse.
bool iptcResources(QByteArrayView ps, QByteArray& iim)
{
    qsizetype i = 0;
    while (i < ps.size()) {
        // A resource needs at least 12 bytes: signature 4, id 2, name at least 2, size 4.
        if (ps.size() - i < 4 + 2 + 2 + 4) {
            // Padding after the last resource is harmless; anything else is not.
            for (; i < ps.size(); ++i)
                if (at(ps, i) != 0)
                    return false;
            return true;
        }
        const QByteArrayView type = ps.sliced(i, 4);
        if (type != "8BIM" && type != "PHUT" && type != "DCSR" && type != "AgHg")
            return false;
        const uint32_t id = be16(ps, i + 4);
        // The name is a length byte plus that many bytes, padded to an even size: length 0 takes 2
        // bytes, length 3 takes 4.
        qsizetype nameSize = 1 + at(ps, i + 6);
        nameSize += nameSize & 1;
        qsizetype p = i + 6 + nameSize;
        if (ps.size() - p < 4)
            return false;
        const qint64 size = be32(ps, p);
        p += 4;
        if (size > ps.size() - p)
            return false;
        if (id == kIptcResource)
            iim.append(ps.sliced(p, qsizetype(size)));
        // The data is padded to an even size too (5 bytes take 6); several IPTC resources are
        // appended in order.
        i = p + qsizetype(size) + (size & 1);
    }
    return true;
}

void markDamaged(JpegIptc& r, const QString& why)
{
    // Only the first reason is kept, so the error names the earliest failure.
    if (!r.damaged)
        r.error = why;
    r.damaged = true;
}

} // namespace

QByteArrayView jpegSegmentPayload(QByteArrayView jpeg, const JpegSegment& s)
{
    // offset + 4 skips the marker and the length bytes; a marker without a length (size 2) has no
    // payload.
    if (s.size <= 4)
        return {};
    return jpeg.sliced(s.offset + 4, s.size - 4);
}

bool walkJpegSegments(QByteArrayView jpeg, std::vector<JpegSegment>& segments)
{
    segments.clear();
    if (jpeg.size() < 4 || at(jpeg, 0) != 0xFF || at(jpeg, 1) != 0xD8)
        return false;
    qsizetype i = 2;
    while (i + 2 <= jpeg.size()) {
        if (at(jpeg, i) != 0xFF)
            return false;
        const uint8_t marker = at(jpeg, i + 1);
        if (marker == 0xFF) {   // fill byte
            ++i;
            continue;
        }
        // Metadata comes before the scan, so the walk ends with success at SOS (0xDA) or EOI
        // (0xD9); running out of bytes first returns false, with the segments found so far kept.
        if (marker == 0xDA || marker == 0xD9)   // the scan (or the end) follows
            return true;
        // TEM and RST0 .. RST7 have no length field and are listed with size 2.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            segments.push_back({marker, i, 2});
            i += 2;
            continue;
        }
        if (i + 4 > jpeg.size())
            return false;
        const qsizetype length = qsizetype(be16(jpeg, i + 2));
        // The length counts its own two bytes, so it is at least 2, and the segment must end
        // inside the data. Example: FF E0 00 10 at offset 2 is an 18-byte segment, and the next
        // marker is at 20.
        if (length < 2 || length > jpeg.size() - i - 2)
            return false;
        segments.push_back({marker, i, 2 + length});
        i += 2 + length;
    }
    return false;
}

JpegIptc parseIim(QByteArrayView iim)
{
    JpegIptc r;
    std::set<std::pair<int, int>> seen;
    qsizetype i = 0;
    while (i < iim.size()) {
        // A dataset starts with 0x1C; zero bytes after the last one are padding, and anything else
        // marks the block damaged.
        if (at(iim, i) != 0x1C) {
            for (; i < iim.size(); ++i)
                if (at(iim, i) != 0) {
                    markDamaged(r, QStringLiteral("IPTC data without its tag marker"));
                    break;
                }
            break;
        }
        // Tag, record, dataset and two length bytes make a 5-byte header.
        if (iim.size() - i < 5) {
            markDamaged(r, QStringLiteral("IPTC dataset cut short"));
            break;
        }
        IptcBlock b;
        b.record = at(iim, i + 1);
        b.dataset = at(iim, i + 2);
        qint64 length = be16(iim, i + 3);
        qsizetype p = i + 5;
        // Example: length bytes 80 04 mean the next four bytes, read big-endian, hold the length.
        if (length & 0x8000) {
            // Extended length: the next (length & 0x7FFF) bytes hold the real one.
            const int count = int(length & 0x7FFF);
            if (count < 1 || count > 4 || iim.size() - p < count) {
                markDamaged(r, QStringLiteral("IPTC dataset with a damaged extended length"));
                break;
            }
            length = 0;
            for (int k = 0; k < count; ++k)
                length = (length << 8) | at(iim, p + k);
            p += count;
        }
        if (length > iim.size() - p) {
            markDamaged(r, QStringLiteral("IPTC dataset %1:%2 runs past its block").arg(b.record).arg(b.dataset));
            break;
        }
        b.bytes = iim.sliced(p, qsizetype(length)).toByteArray();
        // exiv2 keeps one entry of a dataset that may not repeat: a second one could not be written.
        if (!seen.insert({b.record, b.dataset}).second) {
            const Exiv2Api& exiv2 = exiv2Api();
            if (!exiv2.error.isEmpty())
                markDamaged(r, exiv2.error);
            else if (!exiv2.dataset_repeatable(uint16_t(b.dataset), uint16_t(b.record)))
                markDamaged(r, QStringLiteral("IPTC dataset %1:%2 given twice").arg(b.record).arg(b.dataset));
        }
        // A damaged dataset stops the loop, but the datasets read before it are returned.
        r.blocks.push_back(std::move(b));
        i = p + qsizetype(length);
    }
    return r;
}

JpegIptc readJpegIptc(QByteArrayView jpeg)
{
    JpegIptc r;
    std::vector<JpegSegment> segments;
    // A damaged walk still yields the segments before the damage, so the stages below run on what
    // was found.
    const bool whole = walkJpegSegments(jpeg, segments);
    bool found = false;
    const QByteArray ps = photoshopData(jpeg, segments, &found);
    QByteArray iim;
    const bool resources = iptcResources(ps, iim);
    JpegIptc parsed = parseIim(iim);
    r.blocks = std::move(parsed.blocks);
    r.hasPhotoshop = found;
    // Marked in stage order, so segment damage outranks resource damage, which outranks IIM
    // damage.
    if (!whole)
        markDamaged(r, QStringLiteral("damaged JPEG segments"));
    if (!resources)
        markDamaged(r, QStringLiteral("damaged Photoshop resource block"));
    if (parsed.damaged)
        markDamaged(r, parsed.error);
    return r;
}

QByteArray spliceJpegIptc(QByteArrayView jpeg, const std::vector<IptcBlock>& blocks, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return QByteArray();
    };
    std::vector<JpegSegment> segments;
    // Unlike reading, any damage stops the write and returns an empty array with the reason.
    if (!walkJpegSegments(jpeg, segments))
        return fail(QStringLiteral("damaged JPEG segments"));
    bool found = false;
    const QByteArray ps = photoshopData(jpeg, segments, &found);
    QByteArray oldIim;
    if (!iptcResources(ps, oldIim))
        return fail(QStringLiteral("damaged Photoshop resource block"));

    const Exiv2Api& exiv2 = exiv2Api();
    if (!exiv2.error.isEmpty())
        return fail(exiv2.error);
    std::vector<PivoraIptcDataset> sets;
    sets.reserve(blocks.size());
    for (const IptcBlock& b : blocks)
        sets.push_back({b.record, b.dataset, b.bytes.constData(), long(b.bytes.size())});
    unsigned char* built = nullptr;
    long builtSize = 0;
    size_t failedAt = 0;
    char* message = nullptr;
    // failedAt indexes blocks, since sets follows their order.
    const int status = exiv2.build_irb(reinterpret_cast<const unsigned char*>(ps.constData()), long(ps.size()),
                                       sets.data(), sets.size(), &built, &builtSize, &failedAt, &message);
    // Copied into a QByteArray before exiv2.free() releases built.
    const QByteArray newPs(reinterpret_cast<const char*>(built), qsizetype(builtSize));
    QString why;
    if (status == PIVORA_EXIV2_OUT_OF_RANGE)
        why = QStringLiteral("IPTC dataset %1:%2 out of range").arg(blocks[failedAt].record).arg(blocks[failedAt].dataset);
    else if (status == PIVORA_EXIV2_GIVEN_TWICE)
        why = QStringLiteral("IPTC dataset %1:%2 given twice").arg(blocks[failedAt].record).arg(blocks[failedAt].dataset);
    else if (status == PIVORA_EXIV2_EXIV2_ERROR)
        why = QStringLiteral("exiv2: %1").arg(QString::fromUtf8(message));
    else if (status != PIVORA_EXIV2_OK)
        why = QString::fromLocal8Bit(message);
    exiv2.free(built);
    exiv2.free(message);
    if (status != PIVORA_EXIV2_OK)
        return fail(why);

    // Where the new segments go: in place of the first Photoshop segment, else after the leading
    // APP0 and APP1 segments (JFIF, EXIF, XMP).
    qsizetype insertAt = 2;
    bool placed = false;
    for (const JpegSegment& s : segments) {
        if (isPhotoshopSegment(jpeg, s)) {
            insertAt = s.offset;
            placed = true;
            break;
        }
    }
    // Without a Photoshop segment, the new ones follow any run of APP0/APP1 segments at the start,
    // else go right after SOI at offset 2. Example: APP0 at 2 of size 18, then APP1 at 20 of size
    // 500, gives insertAt 520.
    if (!placed)
        for (const JpegSegment& s : segments) {
            if (s.marker != 0xE0 && s.marker != 0xE1)
                break;
            insertAt = s.offset + s.size;
        }

    QByteArray fresh;
    // Each segment carries the signature plus at most 65533 - 14 = 65519 resource bytes, so 70000
    // bytes become segments of 65519 and 4481. Empty resource data writes no segment, and the old
    // Photoshop segments are simply removed.
    for (qsizetype i = 0; i < newPs.size(); i += kMaxSegmentPayload - kPhotoshopSize) {
        const QByteArrayView chunk = QByteArrayView(newPs).sliced(i, std::min(kMaxSegmentPayload - kPhotoshopSize, newPs.size() - i));
        // The length counts itself, the signature and the chunk: at most 2 + 14 + 65519 = 65535.
        const qsizetype length = 2 + kPhotoshopSize + chunk.size();
        fresh.append(char(0xFF)).append(char(0xED)).append(char(length >> 8)).append(char(length & 0xFF));
        fresh.append(kPhotoshop, kPhotoshopSize).append(chunk);
    }

    QByteArray out;
    out.reserve(jpeg.size() + fresh.size());
    qsizetype copied = 0;
    auto copyTo = [&](qsizetype end) {
        out.append(jpeg.sliced(copied, end - copied));
        copied = end;
    };
    copyTo(insertAt);
    out.append(fresh);
    // Each Photoshop segment at or after copied is dropped: the bytes up to it are copied and it
    // is skipped. The first one, at insertAt, goes this way with nothing before it left to copy,
    // and other segments keep their places.
    for (const JpegSegment& s : segments) {
        if (!isPhotoshopSegment(jpeg, s) || s.offset < copied)
            continue;
        copyTo(s.offset);
        copied = s.offset + s.size;   // the old segment is dropped
    }
    // The rest, scan data included, goes across unchanged.
    copyTo(jpeg.size());
    return out;
}

} // namespace plat
