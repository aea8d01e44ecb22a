// Random input through the UU, XX and Base64 decoders (fed in random pieces) must not crash, must give
// no more bytes than the text can hold, and must give the same bytes however it is cut; the input,
// encoded and decoded again, must come back whole. Now and then the whole file coder runs too: it
// must write only inside its output folder.
#include "fuzz/FuzzFolder.h"
#include "usenet/TUUCoder.h"
#include "usenet/UUCodec.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string decodeCut(UUCode code, bool headers, std::string_view text, std::size_t cut)
{
    UUDecoder d(code, headers);
    std::string out;
    for (std::size_t pos = 0; pos < text.size(); pos += cut)
        d.feed(text.substr(pos, cut), out);
    d.finish(out);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fs::path& root = fuzzsupport::processFolder();
    if (size < 1)
        return 0;
    const unsigned sel = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const UUCode code = sel % 3 == 0 ? UUCode::UU : sel % 3 == 1 ? UUCode::XX : UUCode::Base64;
    const bool headers = (sel / 3) % 2 == 0;

    const std::string whole = decodeCut(code, headers, text, text.size() + 1);
    if (whole.size() > text.size() || decodeCut(code, headers, text, 1 + sel % 13) != whole)
        std::abort();

    UUEncoder enc(code, sel & 64 ? "\n" : "\r\n", headers, 644, "n");
    std::string encoded;
    enc.feed(text, encoded);
    enc.finish(encoded);
    if (decodeCut(code, headers, encoded, 1 + sel % 7) != text)
        std::abort();

    if (sel % 16 == 0) {
        fs::remove_all(root / "out");
        fs::create_directory(root / "out");
        std::ofstream(root / "in.txt", std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
        TUUCoder c;
        c.setAlgorithm(code == UUCode::UU ? alUUDecode : code == UUCode::XX ? alXXDecode : alBase64Decode);
        c.setInputFile(root / "in.txt");
        c.setOutputFile(root / "out/x");
        try {
            c.setActive(true);
        } catch (const EUUCode&) {
        } catch (const std::system_error&) {
        }
        if (fuzzsupport::entriesIn(root) != 2 || fuzzsupport::entriesIn(root / "out") > 1)
            std::abort();
    }
    return 0;
}
