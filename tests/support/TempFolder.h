#pragma once
// A fresh folder under /tmp for one test, removed with everything in it afterwards, and whole-file
// helpers for the byte-exact checks of coder tests. (Sandbox does more: it also moves HOME and the
// settings; this is for tests that only need a place for files.)
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

inline std::string readFile(const std::filesystem::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void writeFile(const std::filesystem::path& p, const std::string& data)
{
    std::ofstream(p, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/pivora-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    // Writes a file below root and returns its path.
    std::filesystem::path write(const std::string& name, const std::string& data)
    {
        writeFile(root / name, data);
        return root / name;
    }
    static std::string read(const std::filesystem::path& p) { return readFile(p); }

    std::filesystem::path root;
};

} // namespace testsupport
