// Netpbm PBM, PGM and PPM, ASCII (P1-P3) and binary (P4-P6) (our own reader).
#include "platform/imaging/PictureFile.h"
#include "platform/imaging/ReaderSupport.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

namespace plat::detail {

namespace {

struct Scanner {
    Bytes data;
    size_t pos = 2;
    bool skipSpace()
    {
        while (pos < data.size()) {
            const uint8_t c = data[pos];
            if (c == '#') {
                while (pos < data.size() && data[pos] != '\n' && data[pos] != '\r')
                    ++pos;
            } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
                ++pos;
            } else {
                return true;
            }
        }
        return false;
    }
    // A decimal number; false at the end of the data or on anything else.
    bool number(uint32_t& out, uint32_t max)
    {
        if (!skipSpace() || data[pos] < '0' || data[pos] > '9')
            return false;
        uint64_t v = 0;
        while (pos < data.size() && data[pos] >= '0' && data[pos] <= '9') {
            v = v * 10 + (data[pos] - '0');
            if (v > max)
                return false;
            ++pos;
        }
        out = uint32_t(v);
        return true;
    }
};

struct Header {
    bool ascii = false;
    bool bitmap = false;
    bool colour = false;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t maxval = 1;
    size_t pixels = 0;     // where the samples start (binary: after the one white-space character)
    size_t rowBytes = 0;   // binary rows
};

// Reads the header into `h` and `info`; empty when it is whole, else why not.
QString readHeader(Bytes data, Header& h, PictureInfo& info)
{
    info.format = PictureFormat::Pnm;
    if (!has(data, 0, 3) || data[0] != 'P' || data[1] < '1' || data[1] > '6')
        return errNotFormat(PictureFormat::Pnm);
    const int kind = data[1] - '0';
    h.ascii = kind <= 3;
    h.bitmap = kind == 1 || kind == 4;
    h.colour = kind == 3 || kind == 6;
    Scanner s{data};
    if (!s.number(h.width, 0x7FFFFFFF) || !s.number(h.height, 0x7FFFFFFF) || (!h.bitmap && !s.number(h.maxval, 65535)))
        return has(data, s.pos, 1) ? QStringLiteral("damaged PNM header") : errTruncated();
    if (h.maxval == 0)
        return QStringLiteral("PNM maximum value 0");
    info.width = int(h.width);
    info.height = int(h.height);
    info.channels = h.colour ? 3 : 1;
    info.bitsPerSample = h.bitmap ? 1 : (h.maxval > 255 ? 16 : 8);
    info.bitsPerPixel = info.bitsPerSample * info.channels;
    // Binary pixels start after exactly one white-space character.
    h.pixels = h.ascii ? s.pos : s.pos + 1;
    const size_t sampleBytes = h.maxval > 255 ? 2 : 1;
    h.rowBytes = h.bitmap ? (size_t(h.width) + 7) / 8 : size_t(h.width) * (h.colour ? 3 : 1) * sampleBytes;
    return QString();
}

uint8_t scaled(uint32_t v, uint32_t maxval)
{
    if (v > maxval)
        v = maxval;
    return maxval == 255 ? uint8_t(v) : uint8_t((uint64_t(v) * 255 + maxval / 2) / maxval);
}

// One binary row of h.rowBytes bytes into one row of the picture.
void binaryRow(const Header& h, const uint8_t* raw, uchar* line)
{
    const uint32_t width = h.width;
    if (h.bitmap) {
        for (uint32_t x = 0; x < width; ++x)
            line[x] = (raw[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
        return;
    }
    if (h.maxval == 255) {
        // The common 8-bit maps: a straight copy, or the vector expansion to 32 bits.
        if (h.colour)
            expandRgb(raw, reinterpret_cast<uint32_t*>(line), width);
        else
            std::memcpy(line, raw, width);
        return;
    }
    const bool wide = h.maxval > 255;
    auto sample = [&](size_t i) -> uint8_t {
        return scaled(wide ? uint32_t((raw[2 * i] << 8) | raw[2 * i + 1]) : raw[i], h.maxval);
    };
    if (!h.colour) {
        for (uint32_t x = 0; x < width; ++x)
            line[x] = sample(x);
        return;
    }
    auto* px = reinterpret_cast<uint32_t*>(line);
    for (uint32_t x = 0; x < width; ++x) {
        const size_t i = size_t(x) * 3;
        px[x] = 0xFF000000u | (uint32_t(sample(i)) << 16) | (uint32_t(sample(i + 1)) << 8) | sample(i + 2);
    }
}

// The header read, the size admitted and the picture made; a null image with `error` set when not.
QImage startPicture(const Header& h, const PictureInfo& info, const DecodeOptions& options, QString& error)
{
    error = admit(info, options, h.width, h.height);
    if (!error.isEmpty())
        return QImage();
    return newImage(int(h.width), int(h.height), h.colour ? QImage::Format_RGB32 : QImage::Format_Grayscale8,
                    options.limits, error);
}

} // namespace

Picture readPnm(Bytes data, const DecodeOptions& options, bool infoOnly)
{
    Picture result;
    PictureInfo& info = result.info;
    Header h;
    QString error = readHeader(data, h, info);
    if (!error.isEmpty() || infoOnly)
        return error.isEmpty() ? result : failed(info, error);
    result.image = startPicture(h, info, options, error);
    if (result.image.isNull())
        return failed(info, error);
    const uint32_t width = h.width, height = h.height;
    if (!h.ascii) {
        if (!has(data, h.pixels, h.rowBytes * height))
            return failed(info, errTruncated());
        for (uint32_t y = 0; y < height; ++y)
            binaryRow(h, data.data() + h.pixels + size_t(y) * h.rowBytes, result.image.scanLine(int(y)));
        return result;
    }
    Scanner s{data, h.pixels};
    for (uint32_t y = 0; y < height; ++y) {
        uchar* line = result.image.scanLine(int(y));
        for (uint32_t x = 0; x < width; ++x) {
            if (h.bitmap) {
                // P1 digits need no separators: "0110" is four pixels.
                if (!s.skipSpace() || (data[s.pos] != '0' && data[s.pos] != '1'))
                    return failed(info, has(data, s.pos, 1) ? QStringLiteral("damaged PNM data") : errTruncated());
                line[x] = data[s.pos++] == '1' ? 0 : 255;
                continue;
            }
            uint32_t v[3] = {0, 0, 0};
            const int n = h.colour ? 3 : 1;
            for (int c = 0; c < n; ++c)
                if (!s.number(v[c], 0xFFFFFFFF))
                    return failed(info, has(data, s.pos, 1) ? QStringLiteral("damaged PNM data") : errTruncated());
            if (h.colour)
                reinterpret_cast<uint32_t*>(line)[x] = 0xFF000000u | (uint32_t(scaled(v[0], h.maxval)) << 16)
                                                       | (uint32_t(scaled(v[1], h.maxval)) << 8) | scaled(v[2], h.maxval);
            else
                line[x] = scaled(v[0], h.maxval);
        }
    }
    return result;
}

namespace {

// The header from the file's first bytes: a header, comments included, fits in the first 64 KiB
// of any file met in practice. False when the file cannot be read; `complete` says whether the
// header ended within the bytes read.
bool readFileHeader(const RegularFile& file, Header& h, PictureInfo& info, QString& error, bool& complete)
{
    std::vector<uint8_t> head(size_t(std::clamp<int64_t>(file.size(), 0, 64 * 1024)));
    const int64_t got = file.readAt(0, head.data(), int64_t(head.size()));
    if (got < 0)
        return false;
    head.resize(size_t(got));
    error = readHeader(Bytes(head.data(), head.size()), h, info);
    complete = error.isEmpty() || int64_t(head.size()) >= file.size();
    return true;
}

// Rows in a band of about `bytes`.
size_t bandRows(size_t rowBytes, size_t bytes = size_t(1) << 20)
{
    return std::max<size_t>(1, bytes / std::max<size_t>(rowBytes, 1));
}

} // namespace

bool PnmRows::open(const RegularFile& file, const DecodeOptions& options, QString& error)
{
    error.clear();
    Header h;
    PictureInfo info;
    QString headerError;
    bool complete = false;
    if (!readFileHeader(file, h, info, headerError, complete) || !complete || !headerError.isEmpty() || h.ascii
        || h.bitmap || h.maxval != 255)
        return false;   // read whole: the whole decode says what is wrong, or does what is needed
    error = admit(info, options, h.width, h.height);
    if (error.isEmpty() && uint64_t(file.size()) < h.pixels + uint64_t(h.rowBytes) * h.height)
        error = errTruncated();
    if (!error.isEmpty())
        return true;
    m_file = &file;
    m_width = h.width;
    m_height = h.height;
    m_colour = h.colour;
    m_pixels = h.pixels;
    m_rowBytes = h.rowBytes;
    // Small enough to stay in the core's own cache until the writer has taken its rows.
    m_bandCapacity = bandRows(h.rowBytes, size_t(256) << 10);
    m_band.reset(new (std::nothrow) uint8_t[m_bandCapacity * h.rowBytes]);   // not cleared: read over
    if (!m_band)
        error = QStringLiteral("out of memory for %1 x %2").arg(h.width).arg(h.height);
    return true;
}

int PnmRows::next(const uint8_t** rows, int max)
{
    if (m_given == m_bandRows) {
        if (m_nextRow >= m_height)
            return 0;
        const size_t n = std::min<size_t>(m_bandCapacity, m_height - m_nextRow);
        const int64_t want = int64_t(n * m_rowBytes);
        if (m_file->readAt(int64_t(m_pixels + size_t(m_nextRow) * m_rowBytes), m_band.get(), want) != want)
            return -1;   // shrunk meanwhile, or unreadable
        m_bandRow = m_nextRow;
        m_bandRows = uint32_t(n);
        m_given = 0;
        m_nextRow += uint32_t(n);
    }
    const int n = int(std::min<uint32_t>(uint32_t(std::max(max, 0)), m_bandRows - m_given));
    for (int i = 0; i < n; ++i)
        rows[i] = m_band.get() + size_t(m_given + uint32_t(i)) * m_rowBytes;
    m_given += uint32_t(n);
    return n;
}

std::optional<Picture> readPnmFile(const RegularFile& file, const DecodeOptions& options, bool infoOnly)
{
    Picture result;
    PictureInfo& info = result.info;
    Header h;
    QString error;
    bool complete = false;
    if (!readFileHeader(file, h, info, error, complete))
        return failed(PictureInfo{}, QStringLiteral("read error"));
    if (h.ascii || !complete)
        return std::nullopt;   // read whole: text samples, or a header longer than the first bytes
    if (!error.isEmpty() || infoOnly)
        return error.isEmpty() ? result : failed(info, error);
    result.image = startPicture(h, info, options, error);
    if (result.image.isNull())
        return failed(info, error);
    if (uint64_t(file.size()) < h.pixels + uint64_t(h.rowBytes) * h.height)
        return failed(info, errTruncated());
    // The rows come through a buffer of about 1 MiB that stays in the cache, not a copy of the file.
    const size_t band = bandRows(h.rowBytes);
    const std::unique_ptr<uint8_t[]> rows(new (std::nothrow) uint8_t[band * h.rowBytes]);   // not cleared: read over
    if (!rows)
        return failed(info, QStringLiteral("out of memory for %1 x %2").arg(h.width).arg(h.height));
    for (uint32_t y = 0; y < h.height;) {
        const size_t n = std::min<size_t>(band, h.height - y);
        const int64_t want = int64_t(n * h.rowBytes);
        if (file.readAt(int64_t(h.pixels + size_t(y) * h.rowBytes), rows.get(), want) != want)
            return failed(info, errTruncated());   // shrunk meanwhile, or unreadable
        for (size_t i = 0; i < n; ++i, ++y)
            binaryRow(h, rows.get() + i * h.rowBytes, result.image.scanLine(int(y)));
    }
    return result;
}

} // namespace plat::detail
