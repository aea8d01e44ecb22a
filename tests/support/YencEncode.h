#pragma once
// A small yEnc encoder for making test data: the program itself only decodes yEnc.
// Escapes NUL, LF, CR and '=', and TAB, blank and '.' where they begin or end a line, as common
// encoders do.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace testsupport {

inline std::string yencEncodeLines(std::string_view data, std::size_t lineLength = 128)
{
    std::string out;
    out.reserve(data.size() + data.size() / 32 + 16);
    std::size_t col = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const uint8_t c = static_cast<uint8_t>(static_cast<uint8_t>(data[i]) + 42);
        const bool lineEdge = col == 0 || col + 1 >= lineLength || i + 1 == data.size();
        if (c == 0 || c == '\n' || c == '\r' || c == '='
            || (lineEdge && (c == '\t' || c == ' ')) || (col == 0 && c == '.')) {
            out += '=';
            out += static_cast<char>(c + 64);
            col += 2;
        } else {
            out += static_cast<char>(c);
            ++col;
        }
        if (col >= lineLength) {
            out += "\r\n";
            col = 0;
        }
    }
    if (col > 0)
        out += "\r\n";
    return out;
}

} // namespace testsupport
