// PNG image data: IDAT chunks through ISA-L's inflate, PNG's five row filters, and the
// conversion of each stored row into the picture's row.
#include "platform/imaging/PngImageData.h"
#include "platform/loader/IsalApi.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace plat::detail {

namespace {

constexpr uint32_t chunkType(const char (&name)[5])
{
    return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8
           | uint32_t(uint8_t(name[3]));
}
constexpr uint32_t kIdat = chunkType("IDAT");
constexpr uint32_t kIend = chunkType("IEND");
constexpr uint32_t kMaxLength = 0x7FFFFFFF;   // PNG's lengths are 31-bit

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
// As libpng is told in setPngLimits: the fuzzer reaches the pixel code without forging checksums.
constexpr bool kCheckCrc = false;
#else
constexpr bool kCheckCrc = true;
#endif

// libpng's wordings, so a picture reads the same whichever code decoded its data.
const char* const kTruncated = "Read Error: truncated file";
const char* const kNotEnough = "Not enough image data";

inline uint32_t be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

bool isLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

QString nameOf(uint32_t type)
{
    const char name[4] = {char(type >> 24), char(type >> 16), char(type >> 8), char(type)};
    return QString::fromLatin1(name, 4);
}

// A critical chunk's name starts with a capital letter; the picture cannot be shown without it.
bool critical(uint32_t type) { return (type & 0x20000000u) == 0; }

QString inflateMessage(int code)
{
    switch (code) {
    case ISAL_INVALID_BLOCK: return QStringLiteral("IDAT: invalid block type");
    case ISAL_INVALID_SYMBOL: return QStringLiteral("IDAT: invalid code");
    case ISAL_INVALID_LOOKBACK: return QStringLiteral("IDAT: invalid distance too far back");
    case ISAL_INVALID_WRAPPER: return QStringLiteral("IDAT: incorrect header check");
    case ISAL_UNSUPPORTED_METHOD: return QStringLiteral("IDAT: unknown compression method");
    case ISAL_INCORRECT_CHECKSUM: return QStringLiteral("IDAT: incorrect data check");
    case ISAL_NEED_DICT: return QStringLiteral("IDAT: missing preset dictionary");
    default: return QStringLiteral("IDAT: damaged compressed data (%1)").arg(code);
    }
}

// Why decoding stopped early: the first fault met.
struct Fault {
    QString message;
    bool badChecksum = false;
    bool endOfFile = false;
};

// The chunk stream from the first IDAT's data on: each chunk's data a piece at a time with its
// CRC computed on the way, then its stored CRC, then the next chunk's header.
class Chunks {
public:
    Chunks(PngByteSource& input, uint32_t idatLength) : m_input(input), m_type(kIdat), m_left(idatLength)
    {
        uint8_t name[4] = {'I', 'D', 'A', 'T'};
        m_crc = isalApi().crc32_gzip_refl(0, name, 4);
    }

    uint32_t type() const { return m_type; }
    uint32_t left() const { return m_left; }

    // Up to `max` bytes of the current chunk's data; empty when it is all read or the file ends
    // (`fault` says which).
    std::span<const uint8_t> data(size_t max, Fault& fault)
    {
        if (m_left == 0)
            return {};
        const std::span<const uint8_t> piece = m_input.next(std::min<size_t>(max, m_left));
        if (piece.empty()) {
            fault.message = QString::fromLatin1(kTruncated);
            fault.endOfFile = true;
            return {};
        }
        if (kCheckCrc)
            m_crc = isalApi().crc32_gzip_refl(m_crc, piece.data(), piece.size());
        m_left -= uint32_t(piece.size());
        return piece;
    }

    // Reads the rest of the current chunk's data, then its CRC, then the next chunk's header.
    // A bad CRC is a fault for critical chunks; ancillary ones are dropped, as libpng drops them.
    bool next(Fault& fault)
    {
        while (m_left > 0)
            if (data(size_t(1) << 16, fault).empty())
                return false;
        uint8_t bytes[8];
        if (!read(bytes, 4, fault))
            return false;
        if (kCheckCrc && be32(bytes) != m_crc && critical(m_type)) {
            fault.message = nameOf(m_type) + QStringLiteral(": CRC error");
            fault.badChecksum = true;
            return false;
        }
        if (m_type == kIend) {
            m_type = 0;
            return true;
        }
        if (!read(bytes, 8, fault))
            return false;
        const uint32_t length = be32(bytes);
        m_type = be32(bytes + 4);
        if (!std::all_of(bytes + 4, bytes + 8, isLetter)) {
            fault.message = QStringLiteral("invalid chunk type");
            return false;
        }
        if (length > kMaxLength) {
            fault.message = QStringLiteral("PNG unsigned integer out of range");
            return false;
        }
        m_left = length;
        m_crc = isalApi().crc32_gzip_refl(0, bytes + 4, 4);
        return true;
    }

    // After IEND: the stream is whole.
    bool ended() const { return m_type == 0; }

private:
    bool read(uint8_t* out, size_t n, Fault& fault)
    {
        while (n > 0) {
            const std::span<const uint8_t> piece = m_input.next(n);
            if (piece.empty()) {
                fault.message = QString::fromLatin1(kTruncated);
                fault.endOfFile = true;
                return false;
            }
            std::memcpy(out, piece.data(), piece.size());
            out += piece.size();
            n -= piece.size();
        }
        return true;
    }

    PngByteSource& m_input;
    uint32_t m_type;
    uint32_t m_left;
    uint32_t m_crc = 0;
};

// The zlib stream spread over the IDAT chunks.
class Inflater {
public:
    explicit Inflater(Chunks& chunks) : m_chunks(chunks), m_state(std::make_unique<inflate_state>())
    {
        isalApi().isal_inflate_init(m_state.get());
        m_state->crc_flag = ISAL_ZLIB;   // the zlib header is read and the Adler-32 checked
    }

    // Fills `out` with the next `n` bytes of the stream; false with `fault` set when it cannot.
    bool fill(uint8_t* out, size_t n, Fault& fault)
    {
        inflate_state& s = *m_state;
        s.next_out = out;
        s.avail_out = uint32_t(n);
        while (s.avail_out > 0) {
            if (s.block_state == ISAL_BLOCK_FINISH) {
                fault.message = QString::fromLatin1(kNotEnough);
                return false;
            }
            if (!step(fault)) {
                if (fault.message.isEmpty())
                    fault.message = QString::fromLatin1(kNotEnough);
                return false;
            }
        }
        return true;
    }

    // After the last row: what is left of the stream, as libpng looks at it. Damage there and
    // data past the rows concern no row (libpng only warns), and a stream that would go on
    // inflating is left after a few kilobytes, as libpng leaves it; but the chunks' CRCs and the
    // file's end still count.
    bool finish(Fault& fault)
    {
        inflate_state& s = *m_state;
        uint8_t scratch[4096];
        for (int piece = 0; piece < 4 && s.block_state != ISAL_BLOCK_FINISH; ++piece) {
            s.next_out = scratch;
            s.avail_out = sizeof scratch;
            while (s.avail_out > 0 && s.block_state != ISAL_BLOCK_FINISH) {
                if (!step(fault)) {
                    if (fault.badChecksum || fault.endOfFile)
                        return false;
                    fault = {};
                    return true;
                }
            }
        }
        return true;
    }

private:
    // One call of the inflater, then more input if it could do nothing without. False at the
    // end of the image data (fault empty) or with the fault met.
    bool step(Fault& fault)
    {
        inflate_state& s = *m_state;
        const uint32_t in = s.avail_in, out = s.avail_out;
        const int code = isalApi().isal_inflate(&s);
        if (code < 0 || code == ISAL_NEED_DICT) {
            fault.message = inflateMessage(code);
            return false;
        }
        // ISA-L holds decoded bytes back until there is room, so an empty input does not mean
        // that nothing more comes out: only a call that moves nothing asks for more input.
        if (s.avail_in != in || s.avail_out != out || s.block_state == ISAL_BLOCK_FINISH)
            return true;
        if (s.avail_in > 0) {
            fault.message = inflateMessage(0);
            return false;
        }
        return feed(fault);
    }

    // The next piece of IDAT data for the inflater; false at the end of the image data (the
    // chunk after it is current) or with a fault.
    bool feed(Fault& fault)
    {
        while (m_chunks.type() == kIdat) {
            const std::span<const uint8_t> piece = m_chunks.data(size_t(1) << 20, fault);
            if (!piece.empty()) {
                m_state->next_in = const_cast<uint8_t*>(piece.data());
                m_state->avail_in = uint32_t(piece.size());
                return true;
            }
            if (!fault.message.isEmpty() || !m_chunks.next(fault))
                return false;
        }
        return false;
    }

private:
    Chunks& m_chunks;
    std::unique_ptr<inflate_state> m_state;
};

// ---- filters ------------------------------------------------------------------------------------

constexpr size_t kRowSlack = 1;

inline uint8_t paeth(int a, int b, int c)
{
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

#if defined(__SSE2__)
// Paeth for 3- and 4-byte pixels, a pixel at a time in 16-bit lanes: the same predictor without
// branches, which photographs make unpredictable (about 1.6 times the speed of the bytewise loop).
// Reads 4 bytes per pixel, so rows of 3-byte pixels need one byte to spare after them.
template <size_t bpp>
void paethPixels(uint8_t* __restrict row, const uint8_t* __restrict prev, size_t n)
{
    const __m128i zero = _mm_setzero_si128();
    const auto load = [&](const uint8_t* p) {
        int32_t v;
        std::memcpy(&v, p, 4);
        return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero);
    };
    const auto abs16 = [&](__m128i x) { return _mm_max_epi16(x, _mm_sub_epi16(zero, x)); };
    const auto select = [](__m128i mask, __m128i yes, __m128i no) {
        return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
    };
    __m128i a = zero, c = zero;   // left and upper left, zero before the first pixel
    for (size_t i = 0; i + bpp <= n; i += bpp) {
        const __m128i b = load(prev + i);
        __m128i pa = _mm_sub_epi16(b, c), pb = _mm_sub_epi16(a, c);
        __m128i pc = abs16(_mm_add_epi16(pa, pb));
        pa = abs16(pa);
        pb = abs16(pb);
        const __m128i least = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
        const __m128i predictor = select(_mm_cmpeq_epi16(pa, least), a, select(_mm_cmpeq_epi16(pb, least), b, c));
        a = _mm_and_si128(_mm_add_epi16(load(row + i), predictor), _mm_set1_epi16(0xFF));
        const int32_t out = _mm_cvtsi128_si32(_mm_packus_epi16(a, a));
        std::memcpy(row + i, &out, bpp);
        c = b;
    }
}
#endif

// Undoes the row's filter in place; `prev` is the row above, already unfiltered (zeros for the
// first row). Each pixel has `bpp` bytes; both rows have kRowSlack bytes to spare after them.
template <size_t bpp>
bool unfilterRow(uint8_t filter, uint8_t* __restrict row, const uint8_t* __restrict prev, size_t n)
{
    switch (filter) {
    case 0:
        return true;
    case 1:
        for (size_t i = bpp; i < n; ++i)
            row[i] = uint8_t(row[i] + row[i - bpp]);
        return true;
    case 2:
        for (size_t i = 0; i < n; ++i)
            row[i] = uint8_t(row[i] + prev[i]);
        return true;
    case 3:
        for (size_t i = 0; i < bpp; ++i)
            row[i] = uint8_t(row[i] + (prev[i] >> 1));
        for (size_t i = bpp; i < n; ++i)
            row[i] = uint8_t(row[i] + ((row[i - bpp] + prev[i]) >> 1));
        return true;
    case 4:
#if defined(__SSE2__)
        if constexpr (bpp == 3 || bpp == 4) {
            paethPixels<bpp>(row, prev, n);
            return true;
        }
#endif
        for (size_t i = 0; i < bpp; ++i)
            row[i] = uint8_t(row[i] + prev[i]);
        for (size_t i = bpp; i < n; ++i)
            row[i] = uint8_t(row[i] + paeth(row[i - bpp], prev[i], prev[i - bpp]));
        return true;
    default:
        return false;
    }
}

using Unfilter = bool (*)(uint8_t, uint8_t*, const uint8_t*, size_t);

Unfilter unfilterFor(size_t bpp)
{
    switch (bpp) {
    case 1: return unfilterRow<1>;
    case 2: return unfilterRow<2>;
    case 3: return unfilterRow<3>;
    case 4: return unfilterRow<4>;
    case 6: return unfilterRow<6>;
    default: return unfilterRow<8>;
    }
}

// ---- conversion ---------------------------------------------------------------------------------

// libpng's png_set_scale_16: the 8-bit value nearest to v * 255 / 65535.
inline uint32_t scale16(const uint8_t* s)
{
    int v = s[0];
    v += ((int(s[1]) - v + 128) * 65535) >> 24;
    return uint32_t(v);
}
inline uint16_t sample16(const uint8_t* s) { return uint16_t(s[0] << 8 | s[1]); }
inline uint32_t grey(uint32_t g, uint32_t a) { return a << 24 | g << 16 | g << 8 | g; }
inline uint32_t rgb(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return a << 24 | r << 16 | g << 8 | b; }

void convertRow(const PngLayout& l, const uint8_t* __restrict s, uchar* __restrict line)
{
    auto* out = reinterpret_cast<uint32_t*>(line);
    const size_t w = l.width;
    const bool key = l.transparentColour;
    const uint16_t* t = l.transparent.data();
    if (l.bitDepth == 8) {
        switch (l.colorType) {
        case 0:
            if (l.format == QImage::Format_Grayscale8)
                std::memcpy(line, s, w);
            else
                for (size_t x = 0; x < w; ++x)
                    out[x] = grey(s[x], key && s[x] == t[0] ? 0 : 255);
            return;
        case 2:
            if (!key)
                for (size_t x = 0; x < w; ++x, s += 3)
                    out[x] = rgb(s[0], s[1], s[2], 255);
            else
                for (size_t x = 0; x < w; ++x, s += 3)
                    out[x] = rgb(s[0], s[1], s[2], s[0] == t[0] && s[1] == t[1] && s[2] == t[2] ? 0 : 255);
            return;
        case 3:
            for (size_t x = 0; x < w; ++x)
                out[x] = l.palette[s[x]];
            return;
        case 4:
            for (size_t x = 0; x < w; ++x, s += 2)
                out[x] = grey(s[0], s[1]);
            return;
        default:
            for (size_t x = 0; x < w; ++x, s += 4)
                out[x] = rgb(s[0], s[1], s[2], s[3]);
            return;
        }
    }
    switch (l.colorType) {
    case 0:
        if (l.format == QImage::Format_Grayscale8)
            for (size_t x = 0; x < w; ++x, s += 2)
                line[x] = uchar(scale16(s));
        else
            for (size_t x = 0; x < w; ++x, s += 2)
                out[x] = grey(scale16(s), key && sample16(s) == t[0] ? 0 : 255);
        return;
    case 2:
        for (size_t x = 0; x < w; ++x, s += 6) {
            const bool clear = key && sample16(s) == t[0] && sample16(s + 2) == t[1] && sample16(s + 4) == t[2];
            out[x] = rgb(scale16(s), scale16(s + 2), scale16(s + 4), clear ? 0 : 255);
        }
        return;
    case 4:
        for (size_t x = 0; x < w; ++x, s += 4)
            out[x] = grey(scale16(s), scale16(s + 2));
        return;
    default:
        for (size_t x = 0; x < w; ++x, s += 8)
            out[x] = rgb(scale16(s), scale16(s + 2), scale16(s + 4), scale16(s + 6));
        return;
    }
}

int channelsOf(int colorType)
{
    switch (colorType) {
    case 0: case 3: return 1;
    case 4: return 2;
    case 2: return 3;
    default: return 4;
    }
}

size_t rowBytesOf(const PngLayout& l) { return size_t(l.width) * size_t(channelsOf(l.colorType)) * size_t(l.bitDepth / 8); }

} // namespace

bool pngImageDataSupported(int colorType, int bitDepth, bool interlaced)
{
    if (interlaced)
        return false;
    switch (colorType) {
    case 3: return bitDepth == 8;
    case 0: case 2: case 4: case 6: return bitDepth == 8 || bitDepth == 16;
    default: return false;
    }
}

int64_t pngRowBufferBytes(const PngLayout& layout) { return 2 * (int64_t(rowBytesOf(layout)) + 1 + int64_t(kRowSlack)); }

PngDataOutcome decodePngImageData(PngByteSource& input, uint32_t idatLength, const PngLayout& layout, QImage& image)
{
    PngDataOutcome outcome;
    if (!isalApi().error.isEmpty()) {
        outcome.error = isalApi().error;
        return outcome;
    }
    Fault fault;
    Chunks chunks(input, idatLength);
    Inflater inflater(chunks);
    const size_t rowBytes = rowBytesOf(layout);
    const size_t bpp = size_t(channelsOf(layout.colorType)) * size_t(layout.bitDepth / 8);
    const Unfilter unfilter = unfilterFor(bpp);
    // A filter byte, then the row; the row above is read by every filter but Sub.
    std::vector<uint8_t> row(rowBytes + 1 + kRowSlack), above(rowBytes + 1 + kRowSlack, 0);
    const auto stop = [&] {
        outcome.error = fault.message;
        outcome.badChecksum = fault.badChecksum;
        return outcome;
    };
    for (uint32_t y = 0; y < layout.height; ++y) {
        if (!inflater.fill(row.data(), rowBytes + 1, fault))
            return stop();
        if (!unfilter(row[0], row.data() + 1, above.data() + 1, rowBytes)) {
            fault.message = QStringLiteral("bad adaptive filter value");
            return stop();
        }
        convertRow(layout, row.data() + 1, image.scanLine(int(y)));
        std::swap(row, above);
        outcome.rows = y + 1;
    }
    if (!inflater.finish(fault))
        return stop();
    // Any further IDAT chunks hold nothing a row needs (libpng warns of them); what follows up
    // to IEND is read and checked as libpng's png_read_end reads it.
    while (chunks.type() == kIdat)
        if (!chunks.next(fault))
            return stop();
    while (!chunks.ended()) {
        const uint32_t type = chunks.type();
        if (type != kIdat && chunks.left() > layout.maxChunkLength) {
            fault.message = nameOf(type) + QStringLiteral(": chunk data is too large");
            return stop();
        }
        if (critical(type) && type != kIend && type != kIdat) {
            fault.message = nameOf(type) + QStringLiteral(": unexpected critical chunk after the image data");
            return stop();
        }
        if (!chunks.next(fault))
            return stop();
    }
    return outcome;
}

} // namespace plat::detail
