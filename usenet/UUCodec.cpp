#include "usenet/UUCodec.h"

#include "platform/fs/SafeName.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

constexpr std::size_t kMaxHeldLine = 64 * 1024;   // longer lines are decoded as they stream past

const char kXXAlphabet[] = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// The trailer, written as it stands whatever the line end: CR LF, grave accent, CR LF, "end".
constexpr std::string_view kTrailer = "\r\n`\r\nend";

// Character for each 6-bit value, and value for each character (-1: not in the alphabet).
struct Alphabet {
    std::array<char, 64> chars{};
    std::array<int8_t, 256> values{};
};

Alphabet makeAlphabet(UUCode code)
{
    Alphabet a;
    a.values.fill(-1);
    for (int v = 0; v < 64; ++v) {
        a.chars[v] = code == UUCode::UU ? static_cast<char>(v == 0 ? '`' : 32 + v)
            : code == UUCode::XX       ? kXXAlphabet[v]
                                       : kBase64Alphabet[v];
        if (code != UUCode::UU)
            a.values[static_cast<unsigned char>(a.chars[v])] = static_cast<int8_t>(v);
    }
    if (code == UUCode::UU)
        for (int c = 0; c < 256; ++c)
            a.values[c] = static_cast<int8_t>((c - 32) & 63);   // the grave accent and the blank are 0
    return a;
}

const Alphabet& alphabetOf(UUCode code)
{
    static const Alphabet uu = makeAlphabet(UUCode::UU), xx = makeAlphabet(UUCode::XX),
                          b64 = makeAlphabet(UUCode::Base64);
    return code == UUCode::UU ? uu : code == UUCode::XX ? xx : b64;
}

// Data bytes per full line, and whether lines begin with a length character.
std::size_t lineBytesOf(UUCode code) { return code == UUCode::Base64 ? 57 : 45; }
bool hasLengthChar(UUCode code) { return code != UUCode::Base64; }
std::size_t encodedChars(std::size_t bytes) { return bytes / 3 * 4 + (bytes % 3 ? bytes % 3 + 1 : 0); }

// The name of a "begin" line ("begin 0644 name" or "begin-base64 0644 name"), or nullopt when the
// line is no such line. The mode must be digits; the name is the rest of the line after one blank.
std::optional<std::string> beginLineName(std::string_view line, UUCode code)
{
    const std::string_view keyword = code == UUCode::Base64 ? "begin-base64 " : "begin ";
    if (!line.starts_with(keyword))
        return std::nullopt;
    line.remove_prefix(keyword.size());
    std::size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9')
        ++digits;
    if (digits == 0)
        return std::nullopt;
    line.remove_prefix(digits);
    if (line.empty() || line.front() != ' ')
        return std::string();
    std::string name;
    for (const char c : line.substr(1))
        if (c != '\r' && c != '\n' && c != '"')
            name += c;
    return plat::sanitizeFileName(name);
}

} // namespace

UUEncoder::UUEncoder(UUCode code, std::string_view lineEnd, bool headers, uint16_t fileMode,
                     const std::string& name)
    : m_code(code), m_lineEnd(lineEnd), m_headers(headers)
{
    char mode[16];
    std::snprintf(mode, sizeof mode, "%.4d", static_cast<int>(fileMode));
    m_beginLine = std::string(code == UUCode::Base64 ? "begin-base64 " : "begin ") + mode + " " + name;
}

int64_t UUEncoder::encodedSize(int64_t size) const
{
    const auto lineSize = [&](std::size_t bytes) {
        return static_cast<int64_t>((hasLengthChar(m_code) ? 1 : 0) + encodedChars(bytes) + m_lineEnd.size());
    };
    const auto lineBytes = static_cast<int64_t>(lineBytesOf(m_code));
    return (m_headers ? static_cast<int64_t>(m_beginLine.size() + kTrailer.size() + 2 * m_lineEnd.size()) : 0)
        + size / lineBytes * lineSize(static_cast<std::size_t>(lineBytes))
        + lineSize(static_cast<std::size_t>(size % lineBytes));
}

void UUEncoder::putLine(const unsigned char* p, std::size_t n, std::string& out)
{
    const Alphabet& alpha = alphabetOf(m_code);
    if (hasLengthChar(m_code))
        out += alpha.chars[n];
    for (std::size_t k = 0; k < n; k += 3) {
        const unsigned b0 = p[k], b1 = k + 1 < n ? p[k + 1] : 0, b2 = k + 2 < n ? p[k + 2] : 0;
        out += alpha.chars[b0 >> 2];
        out += alpha.chars[((b0 & 3) << 4) | (b1 >> 4)];
        if (k + 1 < n)
            out += alpha.chars[((b1 & 15) << 2) | (b2 >> 6)];
        if (k + 2 < n)
            out += alpha.chars[b2 & 63];
    }
    out += m_lineEnd;
}

void UUEncoder::feed(std::string_view data, std::string& out)
{
    if (m_headers && !m_begun) {
        out += m_beginLine;
        out += m_lineEnd;
    }
    m_begun = true;
    const std::size_t lineBytes = lineBytesOf(m_code);
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t n = data.size();
    if (!m_pending.empty()) {
        const std::size_t take = std::min(n, lineBytes - m_pending.size());
        m_pending.append(data.substr(0, take));
        p += take;
        n -= take;
        if (m_pending.size() < lineBytes)
            return;
        putLine(reinterpret_cast<const unsigned char*>(m_pending.data()), lineBytes, out);
        m_pending.clear();
    }
    for (; n >= lineBytes; p += lineBytes, n -= lineBytes)
        putLine(p, lineBytes, out);
    m_pending.assign(reinterpret_cast<const char*>(p), n);
}

void UUEncoder::finish(std::string& out)
{
    feed({}, out);
    putLine(reinterpret_cast<const unsigned char*>(m_pending.data()), m_pending.size(), out);
    m_pending.clear();
    if (m_headers) {
        out += kTrailer;
        out += m_lineEnd;
    }
}

UUDecoder::UUDecoder(UUCode code, bool headers) : m_code(code), m_decoding(!headers) {}

void UUDecoder::feed(std::string_view text, std::string& out)
{
    for (std::size_t pos = 0; pos < text.size() && !m_ended;) {
        const std::size_t lf = text.find('\n', pos);
        const std::string_view part =
            text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
        if (m_decoding && (m_lineStreaming || m_line.size() + part.size() > kMaxHeldLine)) {
            // Too long to be "end": decode what is held and what comes.
            m_lineStreaming = true;
            feedLine(m_line, out);
            m_line.clear();
            feedLine(part, out);
        } else if (!m_decoding) {
            // A "begin" line longer than this names nothing more than its first part.
            m_line.append(part.substr(0, kMaxHeldLine - std::min(m_line.size(), kMaxHeldLine)));
        } else {
            m_line.append(part);
        }
        if (lf == std::string_view::npos)
            break;
        endOfLine(out);
        pos = lf + 1;
    }
}

void UUDecoder::finish(std::string& out)
{
    if (!m_ended && (!m_line.empty() || m_lineStreaming))
        endOfLine(out);
}

void UUDecoder::endOfLine(std::string& out)
{
    if (!m_line.empty() && m_line.back() == '\r')
        m_line.pop_back();
    if (!m_decoding) {
        m_name = beginLineName(m_line, m_code);
        m_decoding = m_name.has_value();
    } else if (!m_lineStreaming && (m_line == "end" || (m_code == UUCode::Base64 && m_line == "===="))) {
        // "====" ends the usual "begin-base64" form, which has no "end" line; no Base64 line
        // of data is only padding.
        m_ended = true;
    } else {
        feedLine(m_line, out);
        if (m_n > 0)
            emitGroup(out);
        m_atLineStart = true;
        m_remaining = -1;
    }
    m_line.clear();
    m_lineStreaming = false;
}

void UUDecoder::feedLine(std::string_view chars, std::string& out)
{
    const Alphabet& alpha = alphabetOf(m_code);
    for (const char ch : chars) {
        if (ch == '\r')
            continue;
        const int v = alpha.values[static_cast<unsigned char>(ch)];
        if (m_atLineStart && hasLengthChar(m_code)) {
            m_atLineStart = false;
            m_remaining = std::max(v, 0);   // XX: a character outside the alphabet counts 0
            continue;
        }
        m_atLineStart = false;
        if (v < 0)   // outside the alphabet (Base64 padding "=", stray characters): skipped
            continue;
        m_vals[m_n++] = v;
        if (m_n == 4)
            emitGroup(out);
    }
}

// A group of n characters gives n - 1 bytes, of which a line keeps no more than its length says.
void UUDecoder::emitGroup(std::string& out)
{
    for (int k = m_n; k < 4; ++k)
        m_vals[k] = 0;
    const char bytes[3] = {
        static_cast<char>((m_vals[0] << 2) | (m_vals[1] >> 4)),
        static_cast<char>(((m_vals[1] & 15) << 4) | (m_vals[2] >> 2)),
        static_cast<char>(((m_vals[2] & 3) << 6) | m_vals[3]),
    };
    int count = m_n - 1;
    if (m_remaining >= 0) {
        count = std::min(count, m_remaining);
        m_remaining -= count;
    }
    out.append(bytes, static_cast<std::size_t>(std::max(count, 0)));
    m_n = 0;
}
