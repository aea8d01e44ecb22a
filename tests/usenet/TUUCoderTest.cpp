/*
 * Tests the TUUCoder file job and the UUEncoder/UUDecoder memory codec: UU, XX and Base64 output
 * with its begin and end framing, round trips through memory and files, decoding text from other
 * encoders and damaged copies of it, error messages, progress and output permissions. The
 * fixture's run helper sets a TUUCoder up through its setters and starts it with setActive(true),
 * which finishes the whole job before it returns. When decoding, the file is named by the "begin"
 * line and placed in the folder of the output path given, and OutputFile reports that chosen path.
 * Every test works inside the temporary folder root, with an "out" folder for decoded files.
 */
#include "usenet/TUUCoder.h"

#include "usenet/UUCodec.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

class TUUCoderTest : public testsupport::TempFolderTest {
protected:
    void SetUp() override
    {
        // The base SetUp comes first because it provides root, and "out" is made inside it.
        TempFolderTest::SetUp();
        fs::create_directory(root / "out");
    }
    // Runs the coder as the news jobs do (Headers, mode 664) unless told otherwise.
    std::string run(TAlgorithm algorithm, const fs::path& in, const fs::path& out, TUnixCRLF eol = ucCRLF,
                    bool headers = true)
    {
        TUUCoder c;
        c.setAlgorithm(algorithm);
        c.setInputFile(in);
        c.setOutputFile(out);
        // Written as the octal field "0664" in the begin line, as the expected texts show.
        c.setFileMode(664);
        c.setHeaders(headers);
        c.setUnixCRLF(eol);
        c.setActive(true);
        // setActive(true) runs the job to its end before returning, so Active already reads false
        // here.
        EXPECT_FALSE(c.Active());
        // After a decode this is the path taken from the "begin" line, not the one passed in,
        // which is why decode tests compare it.
        return c.OutputFile().string();
    }
    std::string encode(TAlgorithm algorithm, const std::string& name, const std::string& data,
                       TUnixCRLF eol = ucCRLF)
    {
        // The input is written under the given name so that the begin line carries that name.
        run(algorithm, write(name, data), root / "enc.txt", eol);
        return read(root / "enc.txt");
    }
};

} // namespace

TEST_F(TUUCoderTest, UUEncodingOfOneByteAndOfOneFullLine)
{
    // Worked UU example: "A" gives the length character '!' (32 + 1) and the bits 010000 010000,
    // so two '0' characters (32 + 16). A full line of 45 zero bytes gets 'M' (32 + 45) and 60 zero
    // digits, which are written as '`' rather than space.
    EXPECT_EQ(encode(alUUEncode, "one.bin", "A"), "begin 0664 one.bin\r\n!00\r\n\r\n`\r\nend\r\n");
    const std::string full = encode(alUUEncode, "full.bin", std::string(45, '\0'));
    EXPECT_EQ(full, "begin 0664 full.bin\r\nM" + std::string(60, '`') + "\r\n`\r\n\r\n`\r\nend\r\n");
    // XX and Base64 have their own alphabets; Base64 lines carry no length character.
    EXPECT_EQ(encode(alXXEncode, "one.bin", "A"), "begin 0664 one.bin\r\n-EE\r\n\r\n`\r\nend\r\n");
    EXPECT_EQ(encode(alBase64Encode, "one.bin", "abcd"), "begin-base64 0664 one.bin\r\nYWJjZA\r\n\r\n`\r\nend\r\n");
}

TEST_F(TUUCoderTest, LoneLineFeedsExceptInsideTheTrailer)
{
    // "abc" is 0x61 0x62 0x63, which gives the 6-bit groups 24, 22, 9 and 35, written as "86)C"
    // after '#' (length 3). The begin line and data lines end in LF, while the lines that close
    // the data keep CR LF.
    EXPECT_EQ(encode(alUUEncode, "a.bin", "abc", ucLF), "begin 0664 a.bin\n#86)C\n\r\n`\r\nend\n");
}

// On memory, fed in random pieces: every length from 0 to 200, both line ends, with and without
// headers, gives the bytes back.
TEST(UUCodec, RoundTripsOfEveryLengthUpTo200)
{
    // A fixed seed makes every length and every split repeat the same way on each run.
    std::mt19937 rng(3);
    // Splits the text into random pieces of 1 to 70 bytes, so the codec must carry partial groups
    // and partial lines from one feed call to the next.
    const auto inPieces = [&](std::string_view text, auto&& feed) {
        for (std::size_t pos = 0; pos < text.size();) {
            const std::size_t n = std::min<std::size_t>(1 + rng() % 70, text.size() - pos);
            feed(text.substr(pos, n));
            pos += n;
        }
    };
    for (UUCode code : {UUCode::UU, UUCode::XX, UUCode::Base64})
        for (bool headers : {true, false})
            for (std::size_t len = 0; len <= 200; ++len) {
                std::string data(len, '\0');
                for (char& c : data)
                    c = static_cast<char>(rng());
                // Odd lengths use LF and even lengths use CR LF, so both line ends are covered at
                // every length class.
                UUEncoder enc(code, len % 2 ? "\n" : "\r\n", headers, 664, "f.dat");
                std::string text;
                inPieces(data, [&](std::string_view p) { enc.feed(p, text); });
                enc.finish(text);
                // encodedSize must predict the exact output length from the input length alone.
                ASSERT_EQ(static_cast<int64_t>(text.size()), enc.encodedSize(static_cast<int64_t>(len)));
                UUDecoder dec(code, headers);
                std::string back;
                // With headers, a line after "end" must be ignored. Without headers there is no
                // end line, so ended() stays false.
                inPieces(headers ? text + "signature\n" : text, [&](std::string_view p) { dec.feed(p, back); });
                dec.finish(back);
                ASSERT_EQ(back, data) << static_cast<int>(code) << " " << headers << " " << len;
                EXPECT_EQ(dec.ended(), headers);
                if (headers) {
                    EXPECT_EQ(dec.name(), std::optional<std::string>("f.dat"));
                }
            }
}

TEST_F(TUUCoderTest, FileRoundTrips)
{
    const std::pair<TAlgorithm, TAlgorithm> codings[] = {
        {alUUEncode, alUUDecode}, {alXXEncode, alXXDecode}, {alBase64Encode, alBase64Decode}};
    std::mt19937 rng(4);
    for (const auto& [enc, dec] : codings)
        for (std::size_t len : {0, 1, 45, 57, 200, 1100000}) {   // the last crosses a read chunk
            std::string data(len, '\0');
            for (char& c : data)
                c = static_cast<char>(rng());
            run(enc, write("f.dat", data), root / "enc.txt");
            // The earlier output is removed because a decode never replaces an existing file.
            fs::remove(root / "out/f.dat");
            // The output name passed in is ignored: the decoded file takes the name from the
            // "begin" line, in the same folder.
            EXPECT_EQ(run(dec, root / "enc.txt", root / "out/ignored"), (root / "out/f.dat").string());
            ASSERT_TRUE(read(root / "out/f.dat") == data) << enc << " " << len;
            // Without headers there is no name line, so the raw decode writes to the path it is
            // given.
            run(enc, root / "f.dat", root / "raw.txt", ucLF, false);
            run(dec, root / "raw.txt", root / "raw.out", ucLF, false);
            ASSERT_TRUE(read(root / "raw.out") == data) << enc << " " << len << " without headers";
        }
}

TEST_F(TUUCoderTest, DecodesStandardInputFromOtherEncoders)
{
    struct Case {
        TAlgorithm algorithm;
        std::string text;
        std::string name, data;
    };
    const Case cases[] = {
        // Padding characters on the last line, the grave accent line, a signature after "end".
        {alUUDecode, "Subject: the beginning\nFrom: x\n\nbegin 644 a.txt\n#86)C\n!80``\n`\nend\n-- \nbegin 644 b\nM\n",
         "a.txt", "abca"},
        {alUUDecode, "begin 644 sp.bin\r\n#    \r\n`\r\nend\r\n", "sp.bin", std::string(3, '\0')},
        {alBase64Decode, "begin-base64 644 p.txt\nYWJj\nYQ==\n\n====\nend\n", "p.txt", "abca"},
        {alXXDecode, "begin 644 x.txt\n2MK7XME\n+\nend\n", "x.txt", "abca"},
        // A name with a path becomes a plain name in the output folder.
        {alUUDecode, "begin 644 ..\\x.exe\n!80``\n`\nend\n", "_.x.exe", "a"},
        {alUUDecode, "begin 644 \"/etc/evil\"\n!80``\n`\nend\n", "etcevil", "a"},
    };
    for (const Case& c : cases) {
        fs::remove_all(root / "out");
        fs::create_directory(root / "out");
        // Each case checks the path that was chosen, the bytes written, and that out holds only
        // that one file, so a name with a path cannot write outside out.
        EXPECT_EQ(run(c.algorithm, write("in.txt", c.text), root / "out/x"), (root / "out" / c.name).string());
        EXPECT_EQ(read(root / "out" / c.name), c.data) << c.text;
        EXPECT_EQ(std::distance(fs::directory_iterator(root / "out"), fs::directory_iterator()), 1);
    }
}

// Files made by other encoders (sharutils' uuencode, Python's base64 with the header added) and
// damaged copies of them: each row gives the run's verdict ("" when it passes) and the bytes written.
TEST_F(TUUCoderTest, IndependentEncodersAndDamagedCopies)
{
    // The data is random bytes from a fixed seed, so every external encoder encodes the same
    // input.
    std::string data(1000, '\0');
    std::mt19937 rng(38);
    for (char& c : data)
        c = static_cast<char>(rng());
    const fs::path in = write("data.bin", data);
    // Runs a shell command with its output sent to made.txt. This needs uuencode and python3 to be
    // installed.
    const auto made = [&](const std::string& command) {
        const fs::path text = root / "made.txt";
        EXPECT_EQ(std::system((command + " > '" + text.string() + "'").c_str()), 0) << command;
        return read(text);
    };
    const std::string uu = made("uuencode '" + in.string() + "' u.bin");
    const std::string b64 = made("uuencode -m '" + in.string() + "' m.bin");
    const std::string py = made("python3 -c \"import base64,sys; sys.stdout.write('begin-base64 644 m.bin\\n'"
                                " + base64.encodebytes(open(sys.argv[1], 'rb').read()).decode() + '====\\n')\" '"
                                + in.string() + "'");
    ASSERT_TRUE(uu.starts_with("begin 644 u.bin\n") && uu.ends_with("\n`\nend\n"));
    ASSERT_TRUE(b64.starts_with("begin-base64 644 m.bin\n") && b64.ends_with("\n====\n"));
    // Keeps the text up to the newline before the final one: "a\nb\n" becomes "a\n".
    const auto withoutLastLine = [](const std::string& t) { return t.substr(0, t.rfind('\n', t.size() - 2) + 1); };
    // Keeps the first n lines. With n = 11 that is the begin line and 10 data lines of 45 bytes
    // each, which explains the 450 bytes expected below.
    const auto firstLines = [](const std::string& t, int n) {
        std::size_t at = 0;
        for (int i = 0; i < n; ++i)
            at = t.find('\n', at) + 1;
        return t.substr(0, at);
    };
    // Puts '\r' before each '\n'. The step of 2 moves past the new "\r\n" pair so the same newline
    // is not found again.
    const auto crlf = [](std::string t) {
        for (std::size_t at = 0; (at = t.find('\n', at)) != std::string::npos; at += 2)
            t.insert(at, 1, '\r');
        return t;
    };
    const std::string incomplete = "Missing \"end\" line, the file is incomplete: ";
    struct Case {
        const char* name;
        TAlgorithm algorithm;
        std::string text;
        std::string output;      // the file written
        std::string verdict;     // "", or the error before the file's path
        std::string written;     // the file's bytes
    };
    const Case cases[] = {
        {"uuencode", alUUDecode, uu, "u.bin", "", data},
        {"uuencode -m, ended by ====", alBase64Decode, b64, "m.bin", "", data},
        {"uuencode -m with CR LF", alBase64Decode, crlf(b64), "m.bin", "", data},
        {"uuencode -m, a signature after ====", alBase64Decode, b64 + "-- \nbegin 644 x\nYWJj\n", "m.bin", "", data},
        {"Python base64 with the header", alBase64Decode, py, "m.bin", "", data},
        {"uuencode -m without its ==== line", alBase64Decode, withoutLastLine(b64), "m.bin", incomplete, data},
        {"uuencode -m cut after 10 lines", alBase64Decode, firstLines(b64, 11), "m.bin", incomplete, data.substr(0, 450)},
        {"==== mangled to ===-", alBase64Decode, withoutLastLine(b64) + "===-\n", "m.bin", incomplete, data},
        {"uuencode without its end line", alUUDecode, withoutLastLine(uu), "u.bin", incomplete, data},
        {"uuencode cut after 10 lines", alUUDecode, firstLines(uu, 11), "u.bin", incomplete, data.substr(0, 450)},
        // In UU "====" is a line of data: '=' says 29 bytes, of which "===" gives two.
        {"==== does not end UU", alUUDecode, withoutLastLine(uu) + "====\n", "u.bin", incomplete, data + "u\xD7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root / "out");
        fs::create_directory(root / "out");
        std::string verdict;
        try {
            run(c.algorithm, write("in.txt", c.text), root / "out/x");
        } catch (const EUUCode& e) {
            verdict = e.what();
        }
        const fs::path output = root / "out" / c.output;
        // A failing run's message is the fixed text followed by the output file's path.
        EXPECT_EQ(verdict, c.verdict.empty() ? "" : c.verdict + output.string());
        EXPECT_TRUE(read(output) == c.written) << read(output).size();
        EXPECT_EQ(std::distance(fs::directory_iterator(root / "out"), fs::directory_iterator()), 1);
    }
}

TEST_F(TUUCoderTest, FileCopyAndProgress)
{
    // 300000 bytes, so the copy and the encode report several progress steps.
    const std::string data(300000, 'x');
    TUUCoder c;
    std::vector<int> seen;
    c.OnProgress = [&](uint16_t p) { seen.push_back(p); };
    c.setInputFile(write("a.bin", data));
    c.setOutputFile(root / "copy.bin");
    // No algorithm is set, and the test expects a plain byte copy.
    c.setActive(true);
    EXPECT_EQ(read(root / "copy.bin"), data);
    // The same coder object is reused with a new algorithm and a new output, then started again.
    c.setAlgorithm(alUUEncode);
    c.setOutputFile(root / "enc.txt");
    seen.clear();
    c.setActive(true);
    // At least three reports, starting at 0, ending at 100 and never going down.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front(), 0);
    EXPECT_EQ(seen.back(), 100);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST_F(TUUCoderTest, Errors)
{
    // Returns the error text, or "" if the run succeeded, and checks that a failed run leaves the
    // coder inactive.
    const auto uuError = [&](TAlgorithm a, const fs::path& in, const fs::path& out) -> std::string {
        TUUCoder c;
        c.setAlgorithm(a);
        c.setInputFile(in);
        c.setOutputFile(out);
        try {
            c.setActive(true);
        } catch (const EUUCode& e) {
            EXPECT_FALSE(c.Active());
            return e.what();
        }
        return "";
    };
    const fs::path in = write("in.bin", "x");
    EXPECT_EQ(uuError(alUUEncode, "", root / "o"), "InputFileName is empty");
    EXPECT_EQ(uuError(alFileCopy, in, ""), "OutputFileName is empty");
    EXPECT_EQ(uuError(alBase64Encode, in, ""), "OutputFileName is empty");
    // Nothing names the output: no "begin" line, a "begin" line without a name, no output folder.
    EXPECT_EQ(uuError(alUUDecode, write("none.txt", "#86)C\nend\n"), root / "out/x"), "OutputFileName is empty");
    EXPECT_EQ(uuError(alUUDecode, write("noname.txt", "begin 644\n#86)C\nend\n"), root / "out/x"),
              "OutputFileName is empty");
    // The file is named by its begin line, but the output path is empty, so there is no folder to
    // put it in.
    EXPECT_EQ(uuError(alUUDecode, write("ok.txt", "begin 644 ok\n#86)C\nend\n"), ""), "OutputFileName is empty");

    // Input and output errors are system errors; an existing target is never replaced and a
    // symlink is never written through.
    TUUCoder c;
    c.setAlgorithm(alUUDecode);
    c.setInputFile(root / "missing.txt");
    c.setOutputFile(root / "out/x");
    // Errors from the file system come out as std::system_error, not as EUUCode.
    EXPECT_THROW(c.setActive(true), std::system_error);
    std::ofstream(root / "out/ok") << "mine";
    c.setInputFile(root / "ok.txt");
    // ok.txt names "ok", which already exists in out, so the run fails and leaves the file
    // unchanged.
    EXPECT_THROW(c.setActive(true), std::system_error);
    EXPECT_EQ(read(root / "out/ok"), "mine");
    fs::create_symlink(root / "target", root / "link");
    c.setAlgorithm(alUUEncode);
    c.setOutputFile(root / "link");
    // The output is a dangling symlink. The run must fail without creating the file the link
    // points to.
    EXPECT_THROW(c.setActive(true), std::system_error);
    EXPECT_FALSE(fs::exists(root / "target"));
}

// Framed input that stops before its "end" line was cut short: what came is written, and the run
// says the file is incomplete instead of passing it for whole.
TEST_F(TUUCoderTest, InputCutBeforeItsEndLineIsAnError)
{
    const std::string data(200, 'd');
    const std::pair<TAlgorithm, TAlgorithm> codings[] = {
        {alUUEncode, alUUDecode}, {alXXEncode, alXXDecode}, {alBase64Encode, alBase64Decode}};
    for (const auto& [enc, dec] : codings) {
        const std::string text = encode(enc, "cut.bin", data);
        // Two cut points: just before the "end" line, and the begin line plus 62 characters, which
        // cuts into or just past the first data line.
        for (const std::size_t keep : {text.rfind("end"), text.find('\n') + 1 + 62}) {
            SCOPED_TRACE(text.substr(0, keep));
            fs::remove(root / "out/cut.bin");
            TUUCoder c;
            c.setAlgorithm(dec);
            c.setInputFile(write("in.txt", text.substr(0, keep)));
            c.setOutputFile(root / "out/x");
            try {
                c.setActive(true);
                ADD_FAILURE() << "passed";
            } catch (const EUUCode& e) {
                EXPECT_EQ(std::string(e.what()),
                          "Missing \"end\" line, the file is incomplete: " + (root / "out/cut.bin").string());
            }
            const std::string got = read(root / "out/cut.bin");
            // What arrived before the cut is written: a non-empty prefix of the data.
            EXPECT_TRUE(data.starts_with(got) && !got.empty()) << got.size();
        }
    }
}

// Work files of the post job are made private; an older, readable copy there is narrowed as well.
TEST_F(TUUCoderTest, OutputPermissionsBoundTheFileMadeOrReplaced)
{
    const fs::path in = write("in.bin", "payload");
    // Returns only the permission bits of the output after an encode run, with or without
    // setOutputPermissions.
    const auto bitsAfterRun = [&](const fs::path& out, std::optional<mode_t> permissions) {
        TUUCoder c;
        c.setAlgorithm(alUUEncode);
        c.setInputFile(in);
        c.setOutputFile(out);
        if (permissions)
            c.setOutputPermissions(*permissions);
        c.setActive(true);
        return fs::status(out).permissions() & fs::perms::mask;
    };
    // The umask belongs to the whole process, so it is set here for predictable modes and restored
    // at the end. With umask 022, the default run gives 0644.
    const mode_t oldMask = ::umask(022);
    EXPECT_EQ(bitsAfterRun(root / "default.uue", std::nullopt), fs::perms(0644));
    EXPECT_EQ(bitsAfterRun(root / "new.uue", 0600), fs::perms(0600));
    write("old.uue", "readable by all");
    fs::permissions(root / "old.uue", fs::perms(0666));
    // An existing file that anyone can read and write is narrowed to the requested 0600 when the
    // run replaces it.
    EXPECT_EQ(bitsAfterRun(root / "old.uue", 0600), fs::perms(0600));
    ::umask(oldMask);
}
