#include "usenet/TyDecoder.h"

#include "platform/shell/ProgramSignals.h"
#include "tests/support/TempFolder.h"
#include "tests/support/YencEncode.h"
#include "usenet/CRC32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>


#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <map>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;
using testsupport::yencEncodeLines;

namespace {

std::string hex8(uint32_t v)
{
    char b[9];
    std::snprintf(b, sizeof b, "%08x", v);
    return b;
}

uint32_t crcOf(const std::string& s) { return CRC32Buf(0, s.data(), s.size()); }

std::string randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(rng());
    return s;
}

std::string singlePart(const std::string& name, const std::string& data, const std::string& crc)
{
    return "=ybegin line=128 size=" + std::to_string(data.size()) + " name=" + name + "\r\n"
        + yencEncodeLines(data) + "=yend size=" + std::to_string(data.size()) + " crc32=" + crc + "\r\n";
}

// Part `part` of `total` of data, holding bytes [begin-1, end).
std::string onePart(const std::string& name, const std::string& data, int part, int total, std::size_t begin,
                    std::size_t end)
{
    const std::string slice = data.substr(begin - 1, end - begin + 1);
    return "=ybegin part=" + std::to_string(part) + " total=" + std::to_string(total) + " line=128 size="
        + std::to_string(data.size()) + " name=" + name + "\r\n=ypart begin=" + std::to_string(begin)
        + " end=" + std::to_string(end) + "\r\n" + yencEncodeLines(slice) + "=yend size="
        + std::to_string(slice.size()) + " part=" + std::to_string(part) + " pcrc32=" + hex8(crcOf(slice))
        + " crc32=" + hex8(crcOf(data)) + "\r\n";
}

class TyDecoderTest : public testsupport::TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        out = root / "out";
        fs::create_directory(out);
    }
    std::vector<std::string> outputFiles() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(out))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Runs a decoder over the inputs and records its events as text.
    std::vector<std::string> run(TyDecoder& d, const std::vector<fs::path>& inputs)
    {
        std::vector<std::string> events;
        d.InputFileList() = inputs;
        d.setOutputPath(out);
        doneReasons.clear();
        givenReasons.clear();
        d.OnDoneDecode = [&](TyDecoder& sender, const std::string& n, int64_t size, bool corrupt, bool complete) {
            doneReasons.push_back(sender.CorruptReason());
            givenReasons.push_back(sender.DoneReason());
            events.push_back("done " + n + " " + std::to_string(size) + (corrupt ? " corrupt" : "")
                             + (complete ? " complete" : ""));
        };
        d.OnStartPart = [&](TyDecoder&, const std::string& n, int64_t p) {
            events.push_back("start " + n + " " + std::to_string(p));
        };
        d.OnDonePart = [&](TyDecoder&, const std::string& n, int64_t p, bool corrupt) {
            events.push_back("part " + n + " " + std::to_string(p) + (corrupt ? " corrupt" : ""));
        };
        d.OnNotice = [&](TyDecoder&, const std::string& t) { events.push_back("notice " + t); };
        d.setActive(true);
        return events;
    }
    std::vector<std::string> run(const std::vector<fs::path>& inputs, std::size_t block = TyDecoder::kBlockSize)
    {
        TyDecoder d(block);
        auto events = run(d, inputs);
        last = {d.FileCorrupt(), d.CorruptReason()};
        return events;
    }

    fs::path out;
    std::pair<bool, std::string> last;
    std::vector<std::string> doneReasons;   // CorruptReason at each OnDoneDecode
    std::vector<std::string> givenReasons;  // DoneReason at each OnDoneDecode
};

} // namespace

TEST(CRC32, CheckValueAndConventions)
{
    EXPECT_EQ(CRC32Buf(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(CRC32Buf(CRC32Buf(0, "1234", 4), "56789", 5), 0xCBF43926u);
    EXPECT_EQ(CRC32Update(0xFFFFFFFF, "123456789", 9), ~0xCBF43926u);
    EXPECT_EQ(CRC32Buf(0, "", 0), 0u);

    // The folding path for long buffers gives zlib's values for every length and start value.
    const std::string data = randomBytes(5000, 9);
    std::mt19937 rng(10);
    for (std::size_t len = 0; len <= 1200; ++len) {
        const uint32_t start = len % 3 ? static_cast<uint32_t>(rng()) : 0u;
        const std::size_t at = rng() % 64;
        const auto* p = reinterpret_cast<const Bytef*>(data.data()) + at;
        ASSERT_EQ(CRC32Buf(start, p, len), crc32_z(start, p, len)) << len;
        const std::size_t cut = len ? rng() % len : 0;
        ASSERT_EQ(CRC32Combine(CRC32Buf(start, p, cut), CRC32Buf(0, p + cut, len - cut), static_cast<int64_t>(len - cut)),
                  crc32_z(start, p, len));
    }
}

TEST_F(TyDecoderTest, SinglePartIsWrittenAndChecked)
{
    const std::string data = "abc";
    EXPECT_EQ(run({write("in.txt", "headers\r\n\r\n" + singlePart("a.bin", data, hex8(crcOf(data))))}),
              std::vector<std::string>{"done a.bin 3 complete"});
    EXPECT_EQ(read(out / "a.bin"), data);
    EXPECT_FALSE(last.first);
    EXPECT_EQ(last.second, "");
}

TEST_F(TyDecoderTest, WrongCrcIsReportedButTheFileIsStillWritten)
{
    const std::string data = randomBytes(1000, 1);
    EXPECT_EQ(run({write("in.txt", singlePart("a.bin", data, hex8(crcOf(data) ^ 1)))}),
              std::vector<std::string>{"done a.bin 1000 corrupt complete"});
    EXPECT_EQ(read(out / "a.bin"), data);
    EXPECT_EQ(last, std::make_pair(true, std::string("Bad CRC")));
}

TEST_F(TyDecoderTest, CrcFFFFFFFFIsARealCrc)
{
    // Four bytes chosen by running the CRC backwards make the whole file's CRC FFFFFFFF.
    const z_crc_t* table = get_crc_table();
    std::string data = "some data";
    uint32_t reg = 0;   // register value after the four bytes (final value FFFFFFFF, inverted)
    for (int k = 0; k < 4; ++k) {
        int idx = 0;
        while ((table[idx] >> 24) != (reg >> 24))
            ++idx;
        reg = ((reg ^ static_cast<uint32_t>(table[idx])) << 8) | static_cast<uint32_t>(idx);
    }
    const uint32_t fix = reg ^ ~crcOf(data);
    for (int k = 0; k < 4; ++k)
        data += static_cast<char>(fix >> (8 * k));
    ASSERT_EQ(crcOf(data), 0xFFFFFFFFu);

    run({write("good.txt", singlePart("good.bin", data, "ffffffff"))});
    EXPECT_FALSE(last.first) << last.second;
    run({write("bad.txt", singlePart("bad.bin", "other", "ffffffff"))});
    EXPECT_EQ(last, std::make_pair(true, std::string("Bad CRC")));
}

TEST_F(TyDecoderTest, PartTwoBeforePartOneJoinsAndReportsOnce)
{
    const std::string data = randomBytes(5000, 2);
    const std::string text = onePart("x.jpg", data, 2, 2, 3001, 5000) + onePart("x.jpg", data, 1, 2, 1, 3000);
    // Once in one input, once with the parts in two inputs.
    for (const auto& inputs : {std::vector<fs::path>{write("both.txt", text)},
                               std::vector<fs::path>{write("p2.txt", onePart("x.jpg", data, 2, 2, 3001, 5000)),
                                                     write("p1.txt", onePart("x.jpg", data, 1, 2, 1, 3000))}}) {
        fs::remove(out / "x.jpg");
        EXPECT_EQ(run(inputs), (std::vector<std::string>{"start x.jpg 2", "part x.jpg 2", "start x.jpg 1",
                                                         "part x.jpg 1", "done x.jpg 5000 complete"}));
        EXPECT_EQ(read(out / "x.jpg"), data);
        EXPECT_FALSE(last.first) << last.second;
    }
}

TEST_F(TyDecoderTest, MissingPartIsReportedIncompleteAtTheEnd)
{
    const std::string data = randomBytes(5000, 3);
    EXPECT_EQ(run({write("in.txt", onePart("x.jpg", data, 1, 2, 1, 3000))}),
              (std::vector<std::string>{"start x.jpg 1", "part x.jpg 1", "done x.jpg 5000"}));
}

TEST_F(TyDecoderTest, BadPartCrcMarksThePartAndTheFile)
{
    const std::string data = randomBytes(5000, 4);
    std::string p1 = onePart("x.jpg", data, 1, 2, 1, 3000);
    p1.replace(p1.find("pcrc32=") + 7, 8, hex8(crcOf(data.substr(0, 3000)) ^ 0x100));
    const auto events = run({write("in.txt", p1 + onePart("x.jpg", data, 2, 2, 3001, 5000))});
    EXPECT_EQ(events, (std::vector<std::string>{"start x.jpg 1", "part x.jpg 1 corrupt", "start x.jpg 2",
                                                "part x.jpg 2", "done x.jpg 5000 corrupt complete"}));
    EXPECT_EQ(read(out / "x.jpg"), data);
    // The properties tell of the last part; the file's verdict keeps the reason of its bad part.
    EXPECT_EQ(last, std::make_pair(false, std::string()));
    EXPECT_EQ(givenReasons, std::vector<std::string>{"Bad CRC in part 1"});

    // A set that stays incomplete gives its bad part's reason at the end of the run, and a sound
    // file none.
    fs::remove(out / "x.jpg");
    run({write("in.txt", p1)});
    EXPECT_EQ(givenReasons, std::vector<std::string>{"Bad CRC in part 1"});
    run({write("in.txt", onePart("y.jpg", data, 1, 2, 1, 3000) + onePart("y.jpg", data, 2, 2, 3001, 5000))});
    EXPECT_EQ(givenReasons, std::vector<std::string>{""});
}

TEST_F(TyDecoderTest, InvalidYbeginOpensNothing)
{
    std::vector<std::string> traces;
    TyDecoder d;
    d.OnDebugMessage = [&](const std::string& t) { traces.push_back(t); };
    const auto events = run(d, {write("in.txt", "=ybegin foo=1\r\n" + yencEncodeLines("data") + "=yend size=4\r\n")});
    EXPECT_TRUE(outputFiles().empty());
    EXPECT_NE(std::find(traces.begin(), traces.end(), "Invalid ybegin line: ybegin foo=1"), traces.end());
    EXPECT_NE(std::find(traces.begin(), traces.end(), "Unknown keyword: foo=1"), traces.end());
    EXPECT_EQ(events.back(), "notice No yEncoded data found in input file: " + (root / "in.txt").string());
}

TEST_F(TyDecoderTest, NamesAreReducedToPlainFileNamesInTheOutputFolder)
{
    const std::pair<std::string, std::string> cases[] = {
        {"a:b*c?.jpg", "abc.jpg"},
        {"..\\..\\evil.exe", "_...evil.exe"},
        {"../../../tmp/evil", "_.....tmpevil"},
        {"\"quoted name.png\"", "quoted name.png"},
    };
    for (const auto& [name, want] : cases) {
        run({write("in.txt", singlePart(name, "x", hex8(crcOf("x"))))});
        EXPECT_EQ(read(out / want), "x") << name;
    }
    EXPECT_EQ(outputFiles().size(), std::size(cases));
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 2);   // in.txt, out
}

TEST_F(TyDecoderTest, ExistingFilesAndSymlinksAreNeverWrittenThrough)
{
    std::ofstream(out / "keep.bin") << "mine";
    fs::create_symlink(root / "target", out / "link.bin");
    for (const std::string name : {"keep.bin", "link.bin"}) {
        try {
            run({write("in.txt", singlePart(name, "x", hex8(crcOf("x"))))});
            ADD_FAILURE() << name;
        } catch (const EyDecoder& e) {
            EXPECT_EQ(std::string(e.what()), "Could not create output file: " + (out / name).string());
        }
    }
    EXPECT_EQ(read(out / "keep.bin"), "mine");
    EXPECT_FALSE(fs::exists(root / "target"));
}

TEST_F(TyDecoderTest, InputErrors)
{
    for (const fs::path& p : {root / "missing.txt", write("empty.txt", ""), root}) {
        try {
            run({p});
            ADD_FAILURE() << p;
        } catch (const EyDecoder& e) {
            EXPECT_EQ(std::string(e.what()), "Input file not found: " + p.string());
        }
    }
}

// The same multi-part input through many small block sizes: "=" ending a block, "=y" split over two
// blocks and keyword lines that straddle blocks all come out as with one big block.
TEST_F(TyDecoderTest, BlockBoundariesChangeNothing)
{
    const std::string a = randomBytes(700, 5), b(300, static_cast<char>(0xD6));   // b is all escapes
    const std::string text = "Subject: x\r\n\r\n" + onePart("a.bin", a, 2, 2, 401, 700) + "junk =x\r\n"
        + singlePart("b.bin", b, hex8(crcOf(b))) + onePart("a.bin", a, 1, 2, 1, 400);
    const fs::path in = write("in.txt", text);
    const auto want = run({in});
    ASSERT_EQ(read(out / "a.bin"), a);
    ASSERT_EQ(read(out / "b.bin"), b);
    for (std::size_t block = 72; block <= 300; ++block) {   // 72: room for the longest keyword line
        fs::remove(out / "a.bin");
        fs::remove(out / "b.bin");
        EXPECT_EQ(run({in}, block), want) << block;
        EXPECT_TRUE(read(out / "a.bin") == a) << block;
        EXPECT_TRUE(read(out / "b.bin") == b) << block;
    }
}

TEST_F(TyDecoderTest, KeywordLineLongerThanABlockEnds)
{
    const std::string longLine = "=ybegin line=128 size=3 name=" + std::string(300, 'n') + "\r\n";
    const std::string text = longLine + yencEncodeLines("abc") + "=yend size=3\r\n"
        + singlePart("ok.bin", "ok", hex8(crcOf("ok")));
    run({write("in.txt", text)}, 64);
    EXPECT_EQ(read(out / "ok.bin"), "ok");
    EXPECT_EQ(outputFiles(), std::vector<std::string>{"ok.bin"});
}

TEST_F(TyDecoderTest, HostileOffsetsAndSizesWriteNothingOutOfBounds)
{
    struct Case {
        std::string header;
        std::string reason;
        bool file;   // a part with a sound place is written as far as it fits; a refused one makes no file
    };
    const std::string data = "0123456789";
    const Case cases[] = {
        {"=ybegin part=1 line=128 size=10 name=h.bin\r\n=ypart begin=0 end=10\r\n", "Invalid part length", false},
        {"=ybegin part=1 line=128 size=10 name=h.bin\r\n=ypart begin=8 end=3\r\n", "Invalid part length", false},
        {"=ybegin part=1 line=128 size=10 name=h.bin\r\n=ypart begin=1 end=2000000000\r\n", "Invalid part length", false},
        {"=ybegin part=1 line=128 size=99999999999999 name=h.bin\r\n=ypart begin=99999999999 end=99999999999\r\n",
         "Invalid file size", false},
        {"=ybegin part=1 line=128 name=h.bin\r\n=ypart begin=9223372036854775807 end=9223372036854775807\r\n",
         "Invalid file size", false},
        {"=ybegin part=1 line=128 size=10 name=h.bin\r\n=ypart begin=1 end=4\r\n", "Invalid part length", true},
        {"=ybegin line=128 size=4 name=h.bin\r\n", "Invalid file size", true},
    };
    for (const Case& c : cases) {
        fs::remove(out / "h.bin");
        run({write("in.txt", c.header + yencEncodeLines(data) + "=yend size=10\r\n")});
        EXPECT_EQ(last, std::make_pair(true, c.reason)) << c.header;
        ASSERT_EQ(fs::exists(out / "h.bin"), c.file) << c.header;
        if (c.file) {
            EXPECT_EQ(fs::file_size(out / "h.bin"), 4u) << c.header;
        }
    }
}

// Copies of a good part with its header damaged as a hostile sender would: an offset needs the
// file's size to have a place, so without a valid size= nothing is made.
TEST_F(TyDecoderTest, DamagedCopiesOfAGoodPart)
{
    const std::string data = randomBytes(300, 38);
    const std::string good = onePart("d.bin", data, 1, 2, 1, 150);
    const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    const std::string sized = "=ybegin part=1 total=2 line=128 size=300 ";
    struct Case {
        const char* name;
        std::string text;
        std::pair<bool, std::string> verdict;
        std::size_t bytes;   // the length of d.bin, 0: no file
    };
    const Case cases[] = {
        {"good", good, {false, ""}, 150},
        {"size= left out", replaced(good, "size=300 ", ""), {true, "Invalid file size"}, 0},
        {"size= not a number", replaced(good, "size=300 ", "size=3x0 "), {true, "Invalid file size"}, 0},
        {"size= empty", replaced(good, "size=300 ", "size= "), {true, "Invalid file size"}, 0},
        {"no size=, a part 2 GB in",
         replaced(replaced(good, "size=300 ", ""), "begin=1 end=150", "begin=2000000000 end=2000000149"),
         {true, "Invalid file size"}, 0},
        {"single part without size= but with a =ypart",
         replaced(replaced(good, sized, "=ybegin line=128 "), "begin=1 end=150", "begin=2000000000 end=2000000149"),
         {true, "Invalid file size"}, 0},
        {"end past the size", replaced(good, "begin=1 end=150", "begin=1 end=301"), {true, "Invalid part length"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(out);
        fs::create_directory(out);
        run({write("in.txt", c.text)});
        EXPECT_EQ(last, c.verdict);
        if (c.bytes == 0) {
            EXPECT_TRUE(outputFiles().empty());
        } else {
            EXPECT_EQ(outputFiles(), std::vector<std::string>{"d.bin"});
            EXPECT_TRUE(read(out / "d.bin") == data.substr(0, c.bytes));
        }
    }
    // A single part without size= and without =ypart is as long as its data.
    run({write("in.txt", "=ybegin line=128 name=s.bin\r\n" + yencEncodeLines(data) + "=yend\r\n")});
    EXPECT_TRUE(read(out / "s.bin") == data);
}

TEST_F(TyDecoderTest, LargeOffsetLeavesASparseHole)
{
    const int64_t begin = int64_t{3} << 30;   // 3 GiB in
    const std::string text = "=ybegin part=2 total=2 line=128 size=" + std::to_string(begin + 1)
        + " name=s.bin\r\n=ypart begin=" + std::to_string(begin) + " end=" + std::to_string(begin + 1)
        + "\r\n" + yencEncodeLines("zz") + "=yend size=2 part=2 pcrc32=" + hex8(crcOf("zz")) + "\r\n";
    run({write("in.txt", text)});
    EXPECT_FALSE(last.first) << last.second;
    struct stat st {};
    ASSERT_EQ(::stat((out / "s.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, begin + 1);
    EXPECT_LT(st.st_blocks * 512, 1 << 20);   // nothing like 3 GiB was written
}

TEST_F(TyDecoderTest, InterleavedFilesAndDataWithoutAFile)
{
    const std::string a = randomBytes(500, 6), b = randomBytes(500, 7);
    const std::string text = "=ybegin line=128 size=3\r\n" + yencEncodeLines("lost") + "=yend size=3\r\n"
        + onePart("a.bin", a, 1, 2, 1, 250) + onePart("b.bin", b, 1, 2, 1, 250) + onePart("a.bin", a, 2, 2, 251, 500)
        + onePart("b.bin", b, 2, 2, 251, 500);
    run({write("in.txt", text)});
    EXPECT_EQ(read(out / "a.bin"), a);
    EXPECT_EQ(read(out / "b.bin"), b);
    EXPECT_EQ(outputFiles(), (std::vector<std::string>{"a.bin", "b.bin"}));
}

TEST_F(TyDecoderTest, ProgressAbortEndsTheRunWithoutEvents)
{
    const std::string data = randomBytes(400000, 8);
    const fs::path in = write("in.txt", singlePart("big.bin", data, hex8(crcOf(data))));
    std::vector<int> seen;
    TyDecoder d(65536);
    d.OnProgress = [&](TyDecoder&, uint16_t percent, bool& abort) {
        seen.push_back(percent);
        abort = seen.size() == 3;
    };
    EXPECT_TRUE(run(d, {in}).empty());
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], 0);
    EXPECT_GT(seen[2], seen[1]);
    EXPECT_FALSE(d.Active());
}

TEST_F(TyDecoderTest, DecodeToInputFolder)
{
    fs::create_directory(root / "sub");
    const fs::path in = write("sub/in.txt", singlePart("here.bin", "h", hex8(crcOf("h"))));
    TyDecoder d;
    d.setDecodeToInputFolder(true);
    run(d, {in});
    EXPECT_EQ(read(root / "sub/here.bin"), "h");
    EXPECT_EQ(d.OutputFileName(), root / "sub/here.bin");
}

// A name used again in one run never changes the file already written under it: a second post of
// that name, or the same post fed twice, goes to a file of its own.
TEST_F(TyDecoderTest, ANameUsedAgainNeverChangesAFinishedFile)
{
    const std::string a = "abc", other = "a longer, different file", data = randomBytes(5000, 11);
    const std::string post = singlePart("a.bin", a, hex8(crcOf(a)));
    const std::string multi = onePart("x.jpg", data, 1, 2, 1, 3000) + onePart("x.jpg", data, 2, 2, 3001, 5000);
    struct Case {
        const char* what;
        std::vector<std::string> inputs;
        std::vector<std::pair<std::string, std::string>> files;
        std::vector<std::string> done;
    };
    const Case cases[] = {
        {"the same post twice", {post + post}, {{"a (2).bin", a}, {"a.bin", a}},
         {"done a.bin 3 complete", "done a (2).bin 3 complete"}},
        {"the same post in two inputs", {post, post}, {{"a (2).bin", a}, {"a.bin", a}},
         {"done a.bin 3 complete", "done a (2).bin 3 complete"}},
        {"another file of the same name", {post + singlePart("a.bin", other, hex8(crcOf(other)))},
         {{"a (2).bin", other}, {"a.bin", a}}, {"done a.bin 3 complete", "done a (2).bin 24 complete"}},
        {"the name of an earlier file of the run", {singlePart("a (2).bin", other, hex8(crcOf(other))) + post + post},
         {{"a (2).bin", other}, {"a (3).bin", a}, {"a.bin", a}},
         {"done a (2).bin 24 complete", "done a.bin 3 complete", "done a (3).bin 3 complete"}},
        {"a multi-part post twice", {multi + multi}, {{"x (2).jpg", data}, {"x.jpg", data}},
         {"done x.jpg 5000 complete", "done x (2).jpg 5000 complete"}},
        {"a multi-part file named like a single-part one", {post + onePart("a.bin", data, 1, 1, 1, 5000)},
         {{"a (2).bin", data}, {"a.bin", a}}, {"done a.bin 3 complete", "done a (2).bin 5000 complete"}},
        {"a single-part file named like a multi-part one in progress",
         {onePart("a.bin", data, 1, 2, 1, 3000) + post + onePart("a.bin", data, 2, 2, 3001, 5000)},
         {{"a (2).bin", a}, {"a.bin", data}}, {"done a (2).bin 3 complete", "done a.bin 5000 complete"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(out);
        fs::create_directory(out);
        std::vector<fs::path> inputs;
        for (std::size_t i = 0; i < c.inputs.size(); ++i)
            inputs.push_back(write("in" + std::to_string(i) + ".txt", c.inputs[i]));
        std::vector<std::string> done;
        for (const std::string& e : run(inputs))
            if (e.starts_with("done "))
                done.push_back(e);
        EXPECT_EQ(done, c.done);
        std::vector<std::string> names;
        for (const auto& [name, content] : c.files) {
            names.push_back(name);
            EXPECT_TRUE(read(out / name) == content) << name;
        }
        EXPECT_EQ(outputFiles(), names);
    }
}

// A name too long for a suffix is cut, never refused: the second file still gets one of its own.
TEST_F(TyDecoderTest, ARenamedFileKeepsToTheNameLength)
{
    // Latin-1 letters become two bytes each in UTF-8: the name is made as long as a name may be.
    const std::string name = std::string(200, 'n') + std::string(27, '\xC3') + ".jpeg";
    run({write("in.txt", singlePart(name, "1", hex8(crcOf("1"))) + singlePart(name, "2", hex8(crcOf("2"))))});
    const auto names = outputFiles();
    ASSERT_EQ(names.size(), 2u);
    for (const std::string& n : names)
        EXPECT_LE(n.size(), 255u) << n;
    EXPECT_TRUE(names[0].ends_with(" (2).jpeg") || names[1].ends_with(" (2).jpeg"));
}

// Ranges are checked before any file is made or grown, and lines that are not keyword lines make
// no file: a refused part leaves nothing behind, and a file in progress is not touched by it.
TEST_F(TyDecoderTest, RefusedPartsAndUnknownLinesMakeNoFile)
{
    const std::string data = "0123456789";
    const std::pair<std::string, std::string> cases[] = {
        {"=ybegin part=1 total=1 line=128 size=10 name=h.bin\r\n=ypart begin=2000000000\r\n", "Invalid part length"},
        {"=ybegin part=1 total=1 line=128 size=10 name=h.bin\r\n=ypart begin=11 end=11\r\n", "Invalid part length"},
        {"=ybegin part=1 total=1 line=128 size=10 name=h.bin\r\n=ypart end=10\r\n", "Invalid part length"},
        {"=ybegin line=128 size=10 name=h.bin\r\n=ypart begin=2000000000 end=2000000009\r\n", "Invalid part length"},
        {"=ybegin part=1 total=1 line=128 size=10 name=h.bin\r\n", "Missing =ypart"},
        {"=ybegin line=128 size=-1 name=h.bin\r\n", "Invalid file size"},
        {"=yfoo name=h.bin\r\n", ""},
        {"=ybeginning name=h.bin\r\n", ""},
    };
    for (const auto& [header, reason] : cases) {
        SCOPED_TRACE(header);
        run({write("in.txt", header + yencEncodeLines(data) + "=yend size=10 crc32=" + hex8(crcOf(data)) + "\r\n")});
        if (!reason.empty()) {
            EXPECT_EQ(last, std::make_pair(true, reason));
        }
        EXPECT_TRUE(outputFiles().empty());
    }

    // A hostile part of a file in progress: the file stays as its good part made it.
    const std::string big = randomBytes(5000, 12);
    const std::string text = onePart("x.jpg", big, 1, 2, 1, 3000)
        + "=ybegin part=2 total=2 line=128 size=5000 name=x.jpg\r\n=ypart begin=2000000000\r\n"
        + yencEncodeLines("zz") + "=yend size=2 part=2\r\n";
    EXPECT_EQ(run({write("in.txt", text)}), (std::vector<std::string>{"start x.jpg 1", "part x.jpg 1", "start x.jpg 2",
                                                                    "part x.jpg 2 corrupt", "done x.jpg 5000 corrupt"}));
    EXPECT_EQ(fs::file_size(out / "x.jpg"), 3000u);
}

// Data cut off before its =yend is reported corrupt and incomplete, wherever the cut falls.
TEST_F(TyDecoderTest, AMissingYendIsReported)
{
    const std::string data = randomBytes(1000, 13);
    const std::string cut = "=ybegin line=128 size=1000 name=a.bin\r\n" + yencEncodeLines(data.substr(0, 600));
    const std::string b = singlePart("b.bin", "b", hex8(crcOf("b")));
    const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
        {{cut}, {"done a.bin 1000 corrupt"}},
        {{cut + b}, {"done a.bin 1000 corrupt", "done b.bin 1 complete"}},
        {{cut, b}, {"done a.bin 1000 corrupt", "done b.bin 1 complete"}},
        {{"=ybegin line=128 size=1000 name=a.bin\r\n"}, {"done a.bin 1000 corrupt"}},
    };
    for (const auto& [texts, want] : cases) {
        fs::remove_all(out);
        fs::create_directory(out);
        std::vector<fs::path> inputs;
        for (std::size_t i = 0; i < texts.size(); ++i)
            inputs.push_back(write("in" + std::to_string(i) + ".txt", texts[i]));
        auto events = run(inputs);
        std::erase_if(events, [](const std::string& e) { return !e.starts_with("done "); });
        EXPECT_EQ(events, want) << texts.size();
        ASSERT_FALSE(doneReasons.empty());
        EXPECT_EQ(doneReasons.front(), "Missing =yend");
    }
}

// A multi-part file is complete when its parts cover every byte, however often a part comes, and
// then its whole-file crc32 is checked.
TEST_F(TyDecoderTest, MultiPartCompletenessAndTheFileCrc)
{
    const std::string data = randomBytes(6000, 14);
    const auto part = [&](int n) { return onePart("x.jpg", data, n, 3, 2000 * (n - 1) + 1, 2000 * n); };
    // Part 2 made of other bytes, with a part CRC that fits them: only the file CRC can tell.
    std::string forged = data;
    forged[2500] ^= 0x40;
    std::string forgedPart = onePart("x.jpg", forged, 2, 3, 2001, 4000);
    forgedPart.replace(forgedPart.find(" crc32=") + 7, 8, hex8(crcOf(data)));
    std::string badPart = part(2);
    badPart.replace(badPart.find("pcrc32=") + 7, 8, "00000000");
    std::string otherCrc = part(3);
    otherCrc.replace(otherCrc.find(" crc32=") + 7, 8, hex8(crcOf(data) ^ 1));
    struct Case {
        const char* what;
        std::string text;
        std::string done;
        std::string reason;   // of the last part or file checked
    };
    const Case cases[] = {
        {"parts 1, 3, 3", part(1) + part(3) + part(3), "done x.jpg 6000", ""},
        {"parts 1, 2, 2, 3", part(1) + part(2) + part(2) + part(3), "done x.jpg 6000 complete", ""},
        {"parts 3, 1, 2", part(3) + part(1) + part(2), "done x.jpg 6000 complete", ""},
        {"a part with other bytes", part(1) + forgedPart + part(3), "done x.jpg 6000 corrupt complete", "Bad CRC"},
        {"parts giving different file CRCs", part(1) + part(2) + otherCrc, "done x.jpg 6000 corrupt complete",
         "Inconsistent file CRC"},
        {"a bad copy of a part, then a good one", part(1) + badPart + part(2) + part(3), "done x.jpg 6000 complete", ""},
        {"a good copy of a part, then a bad one", part(1) + part(2) + badPart + part(3),
         "done x.jpg 6000 corrupt complete", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(out);
        fs::create_directory(out);
        auto events = run({write("in.txt", c.text)});
        std::erase_if(events, [](const std::string& e) { return !e.starts_with("done "); });
        EXPECT_EQ(events, std::vector<std::string>{c.done});
        if (!c.reason.empty()) {
            EXPECT_EQ(last, std::make_pair(true, c.reason));
        }
    }
}

// After =yend only a new =ybegin starts decoding: text, =ypart and =yend lines after it are passed
// over, and the file written stays as it is.
TEST_F(TyDecoderTest, NothingAfterYendIsDecodedUntilTheNextYbegin)
{
    const std::string data = "abc";
    const std::string post = "=ybegin line=128 name=a.bin\r\n" + yencEncodeLines(data) + "=yend crc32=" + hex8(crcOf(data)) + "\r\n";
    const std::string after[] = {
        "X-Note: mode=yes\r\nsome more text\r\n",
        "=ypart begin=1 end=3\r\n" + yencEncodeLines("xyz") + "=yend size=3\r\n",
        "=yend size=3\r\n",
        "=ybegin foo=1\r\n" + yencEncodeLines("xyz") + "=yend size=3\r\n",
    };
    for (const std::string& text : after) {
        SCOPED_TRACE(text);
        fs::remove_all(out);
        fs::create_directory(out);
        EXPECT_EQ(run({write("in.txt", post + text + singlePart("b.bin", "b", hex8(crcOf("b"))))}),
                  (std::vector<std::string>{"done a.bin -1 complete", "done b.bin 1 complete"}));
        EXPECT_EQ(read(out / "a.bin"), data);
    }
}

// A name that leaves nothing once made safe: the data is dropped, and that is what is reported.
TEST_F(TyDecoderTest, ANameThatSanitisesToNothingSaysSo)
{
    for (const std::string name : {"///", "..", "\"\"", "<>|?*", " \t "}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(run({write("in.txt", singlePart(name, "abc", hex8(crcOf("abc"))))}),
                  std::vector<std::string>{"done  3 corrupt"});
        EXPECT_EQ(last, std::make_pair(true, std::string("No usable file name, data dropped")));
        EXPECT_TRUE(outputFiles().empty());
    }
}

// Full output blocks are written while the next ones are decoded. Whatever reports on a file comes
// after all of its data is in it: each event finds the file whole, and the multi-part file's crc32,
// checked by reading the file back, matches.
TEST_F(TyDecoderTest, EventsFindTheirFileWritten)
{
    const std::string a = randomBytes(6000000, 22), b = randomBytes(2500000, 23);
    const fs::path in = write("in.txt", onePart("a.bin", a, 2, 2, 3000001, 6000000) + singlePart("b.bin", b, hex8(crcOf(b)))
                                            + onePart("a.bin", a, 1, 2, 1, 3000000));
    TyDecoder d;
    d.InputFileList() = {in};
    d.setOutputPath(out);
    std::vector<std::pair<std::string, std::string>> seen;   // event, and the file as it stood
    d.OnDonePart = [&](TyDecoder&, const std::string& n, int64_t part, bool corrupt) {
        seen.emplace_back("part " + std::to_string(part) + (corrupt ? " corrupt" : ""), read(out / n));
    };
    d.OnDoneDecode = [&](TyDecoder&, const std::string& n, int64_t, bool corrupt, bool complete) {
        seen.emplace_back("done " + n + (corrupt ? " corrupt" : "") + (complete ? " complete" : ""), read(out / n));
    };
    d.setActive(true);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].first, "part 2");
    EXPECT_TRUE(seen[0].second.size() == a.size() && seen[0].second.substr(3000000) == a.substr(3000000));
    EXPECT_EQ(seen[1].first, "done b.bin complete");
    EXPECT_TRUE(seen[1].second == b);
    EXPECT_EQ(seen[2].first, "part 1");
    EXPECT_EQ(seen[3].first, "done a.bin complete");
    EXPECT_TRUE(seen[3].second == a);
}

// A write that fails while the decoder goes on ends the run with its error, even when the writes
// after it would succeed; nothing is reported done. (A file size limit makes the writes past 64 KiB
// fail, as a full disk would, and is lifted at the first progress call after the start, well after
// that.)
TEST_F(TyDecoderTest, AFailedWriteEndsTheRunWithItsError)
{
    const std::string data = randomBytes(400000, 24);
    const fs::path in = write("in.txt", singlePart("big.bin", data, hex8(crcOf(data))));
    TyDecoder d(4096);
    bool done = false;
    d.InputFileList() = {in};
    d.setOutputPath(out);
    d.OnDoneDecode = [&](TyDecoder&, const std::string&, int64_t, bool, bool) { done = true; };
    rlimit was {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
    d.OnProgress = [&](TyDecoder&, uint16_t percent, bool&) {
        if (percent > 0)
            ::setrlimit(RLIMIT_FSIZE, &was);
    };
    rlimit limit = was;
    limit.rlim_cur = 65536;
    plat::setUpProgramSignals();   // as the program's main does: EFBIG instead of the signal
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    std::string error;
    try {
        d.setActive(true);
    } catch (const std::system_error& e) {
        error = e.code().message();
    }
    ::setrlimit(RLIMIT_FSIZE, &was);
    EXPECT_EQ(error, std::system_category().message(EFBIG));
    EXPECT_FALSE(done);
    EXPECT_FALSE(d.Active());
    EXPECT_LE(fs::file_size(out / "big.bin"), 65536u);
}
