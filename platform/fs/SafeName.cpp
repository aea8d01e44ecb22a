/*
 * Checks names that come from outside the program, turns raw byte strings into such names, and
 * creates files under them. sanitizeFileName removes unwanted bytes first and then walks the rest
 * as UTF-8, re-encoding stray bytes as Latin-1. It cuts over-long results on a character boundary.
 * createFileIn opens the folder and hands off to createFileAt, which checks the name with
 * isSafeFileName again before openat. numberedFileName builds " (n)" variants for names already
 * taken.
 */
#include "platform/fs/SafeName.h"

#include <fcntl.h>

#include <cerrno>
#include <system_error>

namespace plat {
namespace {

// Length of the UTF-8 sequence starting at s[i], or 0 when the bytes there are not valid UTF-8
// (overlong forms, surrogates and code points above U+10FFFF count as invalid).
std::size_t utf8SequenceLength(std::string_view s, std::size_t i)
{
    // The caller guarantees that i is inside s; bytes past the lead byte are read only after the
    // length check below.
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char c = b(0);
    if (c < 0x80)
        return 1;
    std::size_t len;
    char32_t cp;
    // Lead bytes 0xC0 and 0xC1 are left out because they only ever begin overlong two-byte forms,
    // and 0xF5 and above would exceed U+10FFFF. For example, C3 A9 gives len 2 and cp (0x03 << 6)
    // | 0x29 = 0xE9.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + len > s.size())
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((b(k) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b(k) & 0x3F);
    }
    // Three-byte forms below U+0800 and four-byte forms below U+10000 are overlong. U+D800–U+DFFF
    // are surrogates.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))
        || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

// U+0080–U+009F are encoded as C2 80 through C2 9F.
bool isC1Control(std::string_view s, std::size_t i, std::size_t len)
{
    return len == 2 && static_cast<unsigned char>(s[i]) == 0xC2
        && static_cast<unsigned char>(s[i + 1]) < 0xA0;
}

bool isRemoved(unsigned char c)
{
    switch (c) {
    case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
    case 127: case 255:
        return true;
    default:
        return c < 32;
    }
}

// The space itself counts as a blank, so leading and trailing spaces go too.
std::string_view trimBlanksAndControls(std::string_view s)
{
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.remove_suffix(1);
    return s;
}

// Largest prefix length of s not above limit that ends on a character boundary (s is valid UTF-8).
std::size_t characterBoundary(std::string_view s, std::size_t limit)
{
    if (limit >= s.size())
        return s.size();
    // Steps back over continuation bytes (10xxxxxx) until limit stands on a lead byte.
    while (limit > 0 && (static_cast<unsigned char>(s[limit]) & 0xC0) == 0x80)
        --limit;
    return limit;
}

} // namespace

bool isSafeFileName(std::string_view name)
{
    // Refusing a leading '.' also refuses "." and "..".
    if (name.empty() || name.size() > kMaxFileNameBytes || name.front() == '.')
        return false;
    for (std::size_t i = 0; i < name.size();) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const std::size_t len = utf8SequenceLength(name, i);
        // Only the lead byte needs the control and slash tests, because continuation bytes are
        // always 0x80 or above.
        if (len == 0 || c < 32 || c == 127 || c == '/' || c == '\\' || isC1Control(name, i, len))
            return false;
        i += len;
    }
    return true;
}

std::string sanitizeFileName(std::string_view raw)
{
    std::string kept;
    for (const char ch : trimBlanksAndControls(raw))
        if (!isRemoved(static_cast<unsigned char>(ch)))
            kept += ch;

    // Names from old posts and Windows archives are often Latin-1: keep their letters readable
    // rather than dropping them, and drop what would become a C1 control character.
    std::string text;
    // A byte that does not start valid UTF-8 is read as Latin-1. For example, 0xE9 becomes C3 A9.
    // Bytes 0x80–0x9F are dropped because they would become C1 controls.
    for (std::size_t i = 0; i < kept.size();) {
        const std::size_t len = utf8SequenceLength(kept, i);
        if (len == 0) {
            const unsigned char c = static_cast<unsigned char>(kept[i]);
            if (c >= 0xA0) {
                text += static_cast<char>(0xC0 | (c >> 6));
                text += static_cast<char>(0x80 | (c & 0x3F));
            }
            ++i;
        } else {
            if (!isC1Control(kept, i, len))
                text.append(kept, i, len);
            i += len;
        }
    }

    // Trimmed again, because removed characters can leave blanks at the ends.
    std::string name(trimBlanksAndControls(text));
    if (name.empty() || name == "." || name == "..")
        return {};
    // ".profile" becomes "_profile".
    if (name.front() == '.')
        name.front() = '_';
    if (name.size() > kMaxFileNameBytes) {
        const std::size_t dot = name.rfind('.');
        std::string ext;
        // The extension is kept only if it is at most 16 bytes with its dot. For example, a
        // 300-byte name ending ".jpg" is cut to at most 251 bytes and then gets ".jpg" back.
        if (dot != std::string::npos && dot > 0 && name.size() - dot <= 16)
            ext = name.substr(dot);
        name.resize(characterBoundary(name, kMaxFileNameBytes - ext.size()));
        name += ext;
    }
    return name;
}

UniqueFd createFileAt(int dirFd, std::string_view name, mode_t mode)
{
    const std::string n(name);
    if (!isSafeFileName(n))
        throw std::system_error(EINVAL, std::generic_category(), "unsafe file name: " + n);
    UniqueFd fd(::openat(dirFd, n.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd)
        throw std::system_error(errno, std::generic_category(), "cannot create " + n);
    return fd;
}

UniqueFd createFileIn(const std::filesystem::path& folder, std::string_view name, mode_t mode)
{
    // An empty folder means the current directory.
    const std::filesystem::path dir = folder.empty() ? std::filesystem::path(".") : folder;
    UniqueFd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirFd)
        throw std::system_error(errno, std::generic_category(), "cannot open folder " + dir.string());
    // dirFd is closed when this returns; the created file's descriptor stays open.
    return createFileAt(dirFd.get(), name, mode);
}

// "report.pdf" with n = 2 gives "report (2).pdf". A name with no dot, or only a leading one, gets
// the suffix at its end.
std::string numberedFileName(const std::string& name, int n)
{
    const std::string suffix = " (" + std::to_string(n) + ")";
    std::size_t dot = name.rfind('.');
    // If the extension and the suffix together would already fill the limit, the whole name is
    // treated as the stem.
    if (dot == std::string::npos || dot == 0 || name.size() - dot + suffix.size() >= kMaxFileNameBytes)
        dot = name.size();
    std::string stem = name.substr(0, dot);
    const std::size_t room = kMaxFileNameBytes - suffix.size() - (name.size() - dot);
    if (stem.size() > room) {
        stem.resize(room);
        // Removes trailing continuation bytes and then the lead byte before them, so that no
        // partial UTF-8 sequence remains.
        while (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0x80)
            stem.pop_back();   // never half a UTF-8 character
        if (!stem.empty() && static_cast<unsigned char>(stem.back()) >= 0xC0)
            stem.pop_back();
    }
    return stem + suffix + name.substr(dot);
}

} // namespace plat
