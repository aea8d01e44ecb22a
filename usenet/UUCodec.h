#pragma once
// The UU, XX and Base64 conversions of TUUCoder on memory: fed in pieces of any size, they give the
// same bytes whatever the pieces, so the file runs stream through them and tests use them directly.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class UUCode { UU, XX, Base64 };

class UUEncoder {
public:
    // headers: write the "begin" line (with fileMode and name) first and the trailer last.
    UUEncoder(UUCode code, std::string_view lineEnd, bool headers, uint16_t fileMode, const std::string& name);
    void feed(std::string_view data, std::string& out);
    void finish(std::string& out);   // the last line (always written) and the trailer
    // Size of the whole output for an input of `size` bytes.
    int64_t encodedSize(int64_t size) const;

private:
    void putLine(const unsigned char* p, std::size_t n, std::string& out);

    UUCode m_code;
    std::string m_lineEnd;
    bool m_headers;
    std::string m_beginLine;
    bool m_begun = false;
    std::string m_pending;   // bytes not yet making a full line
};

class UUDecoder {
public:
    // headers: nothing is decoded before a "begin" line, whose name is then available.
    UUDecoder(UUCode code, bool headers);
    void feed(std::string_view text, std::string& out);
    void finish(std::string& out);   // a last line without a line end
    // The name of the "begin" line, reduced to a safe file name ("" when the line names nothing);
    // nullopt while no "begin" line has been seen.
    const std::optional<std::string>& name() const { return m_name; }
    // The line "end" (or, for Base64, "====") was seen: the rest is not decoded.
    bool ended() const { return m_ended; }

private:
    void endOfLine(std::string& out);
    void feedLine(std::string_view chars, std::string& out);
    void emitGroup(std::string& out);

    UUCode m_code;
    bool m_decoding;
    std::optional<std::string> m_name;
    bool m_ended = false;
    std::string m_line;            // the current line, as far as it is held
    bool m_lineStreaming = false;  // the line grew too long to be held and is decoded as it comes
    bool m_atLineStart = true;
    int m_remaining = -1;          // bytes the line may still give; -1: no limit (Base64)
    int m_vals[4] = {};
    int m_n = 0;
};
