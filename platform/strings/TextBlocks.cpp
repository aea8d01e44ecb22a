#include "platform/strings/TextBlocks.h"

namespace plat {

char16_t* TextBlocks::reserve(qsizetype n)
{
    if (n + 1 > kBlockChars)
        return nullptr;
    if (m_block.isNull() || m_used + n + 1 > m_block.size()) {
        m_block = QString(kBlockChars, Qt::Uninitialized);
        m_used = 0;
    }
    // Written through the data pointer, not data(): the block is shared with the strings made from
    // it, and their texts lie before m_used, where nothing is written again.
    return reinterpret_cast<char16_t*>(m_block.data_ptr().data()) + m_used;
}

QString TextBlocks::shared(char16_t* text, qsizetype n)
{
    text[n] = 0;
    m_used += n + 1;
    QStringPrivate& block = m_block.data_ptr();
    block.d_ptr()->ref();
    return QString(QStringPrivate(block.d_ptr(), text, n));
}

QString TextBlocks::fromUtf8(std::string_view bytes)
{
    const qsizetype n = qsizetype(bytes.size());
    unsigned char high = 0;
    for (const char c : bytes)
        high |= static_cast<unsigned char>(c);
    if (high >= 0x80) {
        // A UTF-8 text has at most as many characters as bytes; decoded by Qt, then copied in.
        const QString text = QString::fromUtf8(QByteArrayView(bytes.data(), n));
        return copy(text);
    }
    char16_t* out = reserve(n);
    if (!out)
        return QString::fromLatin1(QByteArrayView(bytes.data(), n));
    for (qsizetype i = 0; i < n; ++i)
        out[i] = static_cast<unsigned char>(bytes[size_t(i)]);
    return shared(out, n);
}

QString TextBlocks::copy(QStringView text)
{
    char16_t* out = reserve(text.size());
    if (!out)
        return text.toString();
    std::copy(text.utf16(), text.utf16() + text.size(), out);
    return shared(out, text.size());
}

} // namespace plat
