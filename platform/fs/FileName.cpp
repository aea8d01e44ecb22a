/*
 * Maps file-name bytes to text and back without loss. Decoding copies each run of valid UTF-8 and
 * turns every other byte into one lone low surrogate above kEscapeBase. Encoding finds those lone
 * escapes and puts their bytes back between the UTF-8 of the surrounding text. A surrogate that
 * follows a high surrogate is half of a real pair, so the encoder and displayFileName both leave
 * it alone. Valid UTF-8, and text without escapes, take Qt's plain conversions directly.
 */
#include "platform/fs/FileName.h"

#include <QByteArrayView>

namespace plat {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;   // + byte (0x80..0xFF): U+DC80..U+DCFF

bool isEscape(char16_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

// Length of the valid UTF-8 sequence at p (at most n bytes), 0 when the lead byte does not start one.
int sequenceLength(const unsigned char* p, qsizetype n)
{
    const unsigned char b = p[0];
    int len = 0;
    // Narrowed below for the lead bytes whose second byte has a tighter range.
    unsigned char lo = 0x80, hi = 0xBF;   // the allowed range of the second byte
    if (b < 0x80)
        return 1;
    // Lead bytes 0xC0 and 0xC1 (overlong two-byte forms) and 0xF5 upward fall through to return 0.
    if (b >= 0xC2 && b <= 0xDF)
        len = 2;
    else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        if (b == 0xE0)
            lo = 0xA0;   // no overlong forms
        else if (b == 0xED)
            hi = 0x9F;   // no encoded surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        if (b == 0xF0)
            lo = 0x90;
        else if (b == 0xF4)
            hi = 0x8F;   // nothing above U+10FFFF
    } else
        return 0;
    // A sequence cut short by the end of the buffer also counts as invalid.
    if (n < len || p[1] < lo || p[1] > hi)
        return 0;
    for (int i = 2; i < len; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    return len;
}

} // namespace

QString decodeFileName(const QByteArray& bytes)
{
    if (QByteArrayView(bytes).isValidUtf8())
        return QString::fromUtf8(bytes);
    QString out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype start = i;
        int len;
        // For bytes "a", 0xE9, "b": 'a' is one byte, but 0xE9 is followed by 0x62, below its
        // allowed second-byte range. So "a" is copied, 0xE9 becomes U+DCE9, and "b" starts the
        // next run.
        while (i < n && (len = sequenceLength(p + i, n - i)) > 0)
            i += len;
        if (i > start)
            out += QString::fromUtf8(bytes.constData() + start, i - start);
        if (i < n)
            out += QChar(char16_t(kEscapeBase + p[i++]));
    }
    return out;
}

QByteArray encodeFileName(const QString& text)
{
    const char16_t* s = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    bool escaped = false;
    for (qsizetype i = 0; i < n && !escaped; ++i)
        escaped = isEscape(s[i]) && !(i > 0 && QChar::isHighSurrogate(s[i - 1]));
    if (!escaped)
        return text.toUtf8();
    QByteArray out;
    out.reserve(n);
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (!isEscape(s[i]) || (i > 0 && QChar::isHighSurrogate(s[i - 1])))
            continue;
        out += QStringView(s + start, i - start).toUtf8();
        // Subtracting the base gives the byte back, e.g. U+DCE9 becomes 0xE9.
        out += char(s[i] - kEscapeBase);
        start = i + 1;
    }
    out += QStringView(s + start, n - start).toUtf8();
    return out;
}

QString displayFileName(const QString& text)
{
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i)
        if (isEscape(out.at(i).unicode()) && !(i > 0 && out.at(i - 1).isHighSurrogate()))
            out[i] = QChar(QChar::ReplacementCharacter);
    return out;
}

} // namespace plat
