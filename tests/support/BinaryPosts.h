#pragma once
// Article bodies that carry a binary, as posters make them: yEnc parts (made with YencEncode.h,
// CRCs from zlib) and UU text (made by Python's binascii.b2a_uu, an encoder that is not ours).
// Lines come without line ends.
#include "tests/support/YencEncode.h"

#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

inline std::vector<std::string> splitCrlfLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 2;
    }
    return lines;
}

inline uint32_t zcrc(std::string_view data)
{
    return uint32_t(::crc32(0L, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
}

inline std::string hex8(uint32_t v)
{
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", v);
    return buf;
}

inline std::string randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(gen() & 0xFF);
    return s;
}

// The body of part `part` (1-based) of `total`, each part partSize bytes of data (the last the rest).
// badPartCrc spoils its pcrc32.
inline std::vector<std::string> yencPart(std::string_view data, const std::string& name, int part, int total,
                                         std::size_t partSize, bool badPartCrc = false)
{
    const std::size_t begin = std::size_t(part - 1) * partSize;
    const std::string_view piece = data.substr(begin, part == total ? std::string_view::npos : partSize);
    std::vector<std::string> body = {
        "=ybegin part=" + std::to_string(part) + " total=" + std::to_string(total) + " line=128 size=" +
            std::to_string(data.size()) + " name=" + name,
        "=ypart begin=" + std::to_string(begin + 1) + " end=" + std::to_string(begin + piece.size())};
    for (std::string& l : splitCrlfLines(yencEncodeLines(piece)))
        body.push_back(std::move(l));
    body.push_back("=yend size=" + std::to_string(piece.size()) + " part=" + std::to_string(part) + " pcrc32=" +
                   hex8(zcrc(piece) ^ (badPartCrc ? 1u : 0u)) + " crc32=" + hex8(zcrc(data)));
    return body;
}

inline std::vector<std::string> yencSingle(std::string_view data, const std::string& name)
{
    std::vector<std::string> body = {"=ybegin line=128 size=" + std::to_string(data.size()) + " name=" + name};
    for (std::string& l : splitCrlfLines(yencEncodeLines(data)))
        body.push_back(std::move(l));
    body.push_back("=yend size=" + std::to_string(data.size()) + " crc32=" + hex8(zcrc(data)));
    return body;
}

// "begin 644 name", the data lines binascii.b2a_uu gives, "`" and "end". Throws when Python fails.
inline std::vector<std::string> uuLines(const std::string& data, const std::string& name)
{
    char dir[] = "/tmp/pivora-uu-XXXXXX";
    if (!::mkdtemp(dir))
        throw std::runtime_error("mkdtemp");
    const std::filesystem::path in = std::filesystem::path(dir) / "in", out = std::filesystem::path(dir) / "out";
    std::ofstream(in, std::ios::binary).write(data.data(), std::streamsize(data.size()));
    const std::string cmd = "python3 -c \"import binascii,sys; d=open(sys.argv[1],'rb').read(); "
                            "open(sys.argv[2],'wb').write(b''.join(binascii.b2a_uu(d[i:i+45], backtick=True) "
                            "for i in range(0, len(d), 45)))\" " + in.string() + " " + out.string();
    const int rc = std::system(cmd.c_str());
    std::ifstream f(out, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    std::filesystem::remove_all(dir);
    if (rc != 0)
        throw std::runtime_error("python3 binascii failed");
    std::vector<std::string> lines = {"begin 644 " + name};
    std::istringstream text(s.str());
    for (std::string l; std::getline(text, l);)
        lines.push_back(l);
    lines.push_back("`");
    lines.push_back("end");
    return lines;
}

// UU lines cut into `parts` bodies of about the same number of lines.
inline std::vector<std::vector<std::string>> splitInto(const std::vector<std::string>& lines, int parts)
{
    std::vector<std::vector<std::string>> out(static_cast<std::size_t>(parts));
    const std::size_t per = (lines.size() + std::size_t(parts) - 1) / std::size_t(parts);
    for (std::size_t i = 0; i < lines.size(); ++i)
        out[std::min(i / per, std::size_t(parts) - 1)].push_back(lines[i]);
    return out;
}

} // namespace testsupport
