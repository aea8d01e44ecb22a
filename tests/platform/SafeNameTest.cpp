/*
 * Checks that sanitizeFileName turns any byte string into either an empty string or a name that
 * isSafeFileName accepts, and that createFileIn only ever makes new files directly inside a
 * folder. The sanitiser drops controls, separators and a few punctuation characters, reads bytes
 * that are not valid UTF-8 as Latin-1, turns a leading dot into an underscore and shortens long
 * names on a character boundary. The checker is tested to refuse every shape the sanitiser never
 * produces. File creation is checked through the descriptor it returns, the resulting mode and the
 * errno carried by the std::system_error it throws.
 */
#include "platform/fs/SafeName.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

TEST(SafeName, SanitiseTable)
{
    struct Case {
        std::string in, out;
    };
    // Separators and the characters :*?"| vanish and surrounding whitespace is trimmed; removing
    // separators can leave a run of dots, whose first dot then becomes an underscore, and a name
    // that reduces to nothing or only dots gives an empty string.
    const Case cases[] = {
        {"a:b*c?.jpg", "abc.jpg"},
        {"  \"photo 1.png\"\r\n", "photo 1.png"},
        {"..\\..\\evil.exe", "_...evil.exe"},   // no path, and no hidden file either
        {"../../etc/passwd", "_...etcpasswd"},
        {".bashrc", "_bashrc"},
        {"", ""},
        {".", ""},
        {"..", ""},
        {"/\\|", ""},
        {"a\x01\x7f\xff" "b", "ab"},
        {"caf\xe9.jpg", "caf\xc3\xa9.jpg"},               // Latin-1 read as such
        {"caf\xc3\xa9.jpg", "caf\xc3\xa9.jpg"},           // UTF-8 kept
        {"a\x85" "b\xc2\x85" "c", "abc"},                   // C1 controls dropped either way
        {"\xed\xa0\x80x", "\xc3\xad\xc2\xa0x"},             // a surrogate is not UTF-8
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plat::sanitizeFileName(c.in), c.out) << c.in;
        // An empty result means nothing usable remained, and isSafeFileName rejects empty names,
        // so only non-empty outputs are rechecked.
        if (!c.out.empty()) {
            EXPECT_TRUE(plat::isSafeFileName(c.out)) << c.out;
        }
    }
}

TEST(SafeName, LongNamesAreCutOnACharacterBoundaryKeepingTheExtension)
{
    std::string longName;
    // 200 two-byte characters plus ".jpeg" make 405 bytes; the stem must shrink by whole
    // characters while ".jpeg" stays at the end.
    for (int i = 0; i < 200; ++i)
        longName += "\xc3\xa9";   // 400 bytes of two-byte characters
    const std::string out = plat::sanitizeFileName(longName + ".jpeg");
    EXPECT_LE(out.size(), plat::kMaxFileNameBytes);
    EXPECT_TRUE(out.ends_with("\xc3\xa9.jpeg"));
    EXPECT_TRUE(plat::isSafeFileName(out));
}

TEST(SafeName, CheckRefusesWhatTheSanitiserNeverGives)
{
    // The string with an embedded NUL needs its explicit length 3, or the literal would stop at
    // the NUL and test just "a".
    for (const std::string& bad : std::initializer_list<std::string>{"", ".", "..", ".x", "a/b", "a\\b", "a\nb", "a\x7f", "\xff",
                                  std::string(256, 'a'), std::string("a\0b", 3)})
        EXPECT_FALSE(plat::isSafeFileName(bad)) << bad;
    // A colon is accepted here even though the sanitiser removes it, so the checker is looser than
    // the sanitiser.
    for (const std::string& good : std::initializer_list<std::string>{"a", "a.b", "x..y", "My File (1).jpg", "\xe6\x97\xa5.png", "a:b"})
        EXPECT_TRUE(plat::isSafeFileName(good)) << good;
}

TEST(SafeName, SanitisedRandomBytesAreAlwaysSafe)
{
    // The fixed seed 7 makes the 20000 inputs, each 0 to 299 bytes long, the same on every run.
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        std::string s(rng() % 300, '\0');
        for (char& c : s)
            c = static_cast<char>(rng() % 4 == 0 ? "./\\\xc3\xa9\xe2\x82\xac"[rng() % 8] : rng());
        const std::string out = plat::sanitizeFileName(s);
        if (!out.empty()) {
            ASSERT_TRUE(plat::isSafeFileName(out));
        }
    }
}

using CreateFileIn = testsupport::TempFolderTest;

TEST_F(CreateFileIn, CreatesNewFilesOnlyAndNeverFollowsSymlinks)
{
    {
        // The descriptor is closed at the end of this block, before the mode and size are
        // examined.
        plat::UniqueFd fd = plat::createFileIn(root, "new.bin", 0600);
        ASSERT_TRUE(fd);
        ASSERT_EQ(::write(fd.get(), "x", 1), 1);
    }
    struct stat st {};
    ASSERT_EQ(::stat((root / "new.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Calls createFileIn with its default mode and returns the errno carried by the
    // std::system_error it throws, or 0 if it succeeded.
    auto errorOf = [&](const std::string& name) {
        try {
            plat::createFileIn(root, name);
        } catch (const std::system_error& e) {
            return e.code().value();
        }
        return 0;
    };
    EXPECT_EQ(errorOf("new.bin"), EEXIST);
    // The link points at a name that does not exist; creation must fail with EEXIST rather than
    // create target through the link.
    fs::create_symlink(root / "target", root / "link");
    EXPECT_EQ(errorOf("link"), EEXIST);          // a dangling link is not written through
    EXPECT_FALSE(fs::exists(root / "target"));
    // A name that climbs out of the folder or starts with a dot is refused with EINVAL.
    EXPECT_EQ(errorOf("../escape"), EINVAL);
    EXPECT_EQ(errorOf(".hidden"), EINVAL);
    // The one byte written first is still there, so no failed call truncated or replaced the file.
    EXPECT_EQ(fs::file_size(root / "new.bin"), 1u);
}
