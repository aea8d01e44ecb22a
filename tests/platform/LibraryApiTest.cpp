// The libraries the program loads when first needed: each table loads with every entry the program
// calls (a renamed or removed entry point fails here, not at the first TIFF someone opens), and a
// table whose library or entry is missing has no entries and says why.
#include "platform/loader/DeflateApi.h"
#include "platform/loader/ExifApi.h"
#include "platform/loader/FftwApi.h"
#include "platform/loader/GifApi.h"
#include "platform/loader/IsalApi.h"
#include "platform/loader/OpenJpegApi.h"
#include "platform/loader/TiffApi.h"

#include <gtest/gtest.h>
#include <zlib.h>

extern "C" int pivora_no_such_entry();   // declared for its type only: no library has it

namespace {

#define PIVORA_TEST_ENTRIES(X) X(zlibVersion) X(pivora_no_such_entry)
struct TestApi {
    PIVORA_TEST_ENTRIES(PIVORA_LIBRARY_ENTRY)
    QString error;
};
PIVORA_LIBRARY_API(TestApi, absentLibrary, "libnone", "libpivora-none.so.0", PIVORA_TEST_ENTRIES)
PIVORA_LIBRARY_API(TestApi, absentEntry, "zlib", "libz.so.1", PIVORA_TEST_ENTRIES)

} // namespace

#define PIVORA_EXPECT_ENTRY(name) EXPECT_NE(api.name, nullptr) << #name;
#define PIVORA_EXPECT_TABLE(accessor, ENTRIES)                                                      \
    {                                                                                               \
        const auto& api = accessor();                                                               \
        EXPECT_TRUE(api.error.isEmpty()) << api.error.toStdString();                                \
        ENTRIES(PIVORA_EXPECT_ENTRY)                                                                \
    }

TEST(LibraryApi, EveryTableLoadsWithAllItsEntries)
{
    PIVORA_EXPECT_TABLE(plat::tiffApi, PIVORA_TIFF_ENTRIES)
    PIVORA_EXPECT_TABLE(plat::gifApi, PIVORA_GIF_ENTRIES)
    PIVORA_EXPECT_TABLE(plat::openJpegApi, PIVORA_OPENJPEG_ENTRIES)
    PIVORA_EXPECT_TABLE(plat::exifApi, PIVORA_EXIF_ENTRIES)
    PIVORA_EXPECT_TABLE(plat::fftwApi, PIVORA_FFTW_ENTRIES)
    PIVORA_EXPECT_TABLE(plat::deflateApi, PIVORA_DEFLATE_ENTRIES)
    PIVORA_EXPECT_TABLE(plat::isalApi, PIVORA_ISAL_ENTRIES)
    // An entry is the library's own function (this test links libtiff itself), variadic or not.
    EXPECT_EQ(plat::tiffApi().TIFFGetField, &::TIFFGetField);
}

TEST(LibraryApi, AMissingLibraryOrEntryLeavesNoEntryAndSaysWhy)
{
    const TestApi& library = absentLibrary();
    EXPECT_TRUE(library.error.startsWith("libnone is not available: libpivora-none.so.0 cannot be loaded: "))
        << library.error.toStdString();
    EXPECT_EQ(library.zlibVersion, nullptr);

    const TestApi& entry = absentEntry();
    EXPECT_EQ(entry.error, "zlib is not available: libz.so.1 has no pivora_no_such_entry");
    EXPECT_EQ(entry.zlibVersion, nullptr);   // all or none: no half table
    EXPECT_EQ(entry.pivora_no_such_entry, nullptr);
}
