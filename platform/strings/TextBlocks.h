#pragma once
// Many short strings made one after another, kept in a few large blocks instead of one heap
// allocation each.
//
// Every string made here is an ordinary QString that shares its block with the strings made
// before and after it (the block is reference-counted like any QString data, and freed with the
// last string of it). A string changed later copies itself out first, as a shared QString always
// does, so no string ever writes into another's text. Each text is followed by a 0 in the block,
// so utf16() is terminated as for any QString.
//
// Made for lists of a million records of three or four short texts (a news group's overview): one
// allocation per few hundred records instead of three per record, and the texts of neighbouring
// records side by side in memory. One instance per thread; the strings it makes go anywhere.
#include <QString>
#include <QStringView>

#include <string_view>

namespace plat {

class TextBlocks {
public:
    // Texts longer than this get a QString of their own.
    static constexpr qsizetype kBlockChars = 32 * 1024 - 16;

    // The text of bytes that are UTF-8 (ASCII read fast); bytes that are not valid UTF-8 become
    // replacement characters, as QString::fromUtf8 makes them.
    QString fromUtf8(std::string_view bytes);
    // A copy of text.
    QString copy(QStringView text);

private:
    // Room for n characters and the 0 after them in the current block (a new block when it has
    // none), or nullptr when n is too long for a block.
    char16_t* reserve(qsizetype n);
    QString shared(char16_t* text, qsizetype n);

    QString m_block;     // the block being filled: its size is its capacity
    qsizetype m_used = 0;
};

} // namespace plat
