// The libraries the program loads when first needed: each table loads with every entry the program
// calls (a renamed or removed entry point fails here, not at the first TIFF someone opens), a
// table whose library or entry is missing has no entries and says why, and the programs no longer
// need the libraries at their start.
#include "platform/loader/DeflateApi.h"
#include "platform/loader/ExifApi.h"
#include "platform/loader/FftwApi.h"
#include "platform/loader/GifApi.h"
#include "platform/loader/GioApi.h"
#include "platform/loader/IsalApi.h"
#include "platform/loader/NettleApi.h"
#include "platform/loader/OpenJpegApi.h"
#include "platform/loader/OpenSslApi.h"
#include "platform/loader/TiffApi.h"
#include "platform/loader/ZipApi.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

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

// Every table of the program, with the list of its entries.
#define PIVORA_LOADED_TABLES(X)                                                                      \
    X(plat::tiffApi, PIVORA_TIFF_ENTRIES) X(plat::gifApi, PIVORA_GIF_ENTRIES)                       \
    X(plat::openJpegApi, PIVORA_OPENJPEG_ENTRIES) X(plat::exifApi, PIVORA_EXIF_ENTRIES)             \
    X(plat::fftwApi, PIVORA_FFTW_ENTRIES) X(plat::deflateApi, PIVORA_DEFLATE_ENTRIES)               \
    X(plat::isalApi, PIVORA_ISAL_ENTRIES) X(plat::zipApi, PIVORA_ZIP_ENTRIES)                       \
    X(plat::nettleApi, PIVORA_NETTLE_ENTRIES) X(plat::hogweedApi, PIVORA_HOGWEED_ENTRIES)           \
    X(plat::openSslApi, PIVORA_LIBSSL_ENTRIES) X(plat::openSslApi, PIVORA_LIBCRYPTO_ENTRIES)        \
    X(plat::gioApi, PIVORA_GIO_ENTRIES)

TEST(LibraryApi, EveryTableLoadsWithAllItsEntries)
{
    PIVORA_LOADED_TABLES(PIVORA_EXPECT_TABLE)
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

TEST(LibraryApi, TheProgramsDoNotNeedThemAtStart)
{
    for (const char* program : {"pivora", "update"}) {
        const QString path = QCoreApplication::applicationDirPath() + '/' + program;
        if (!QFileInfo(path).isExecutable())
            GTEST_SKIP() << program << " is not built";
        QProcess readelf;
        readelf.start("readelf", {"-d", path});
        ASSERT_TRUE(readelf.waitForFinished(30000)) << "readelf did not run";
        const QString dynamic = QString::fromLocal8Bit(readelf.readAllStandardOutput());
        ASSERT_TRUE(dynamic.contains("(NEEDED)")) << program;
        for (const char* lib : {"[libtiff.so", "[libgif.so", "[libopenjp2.so", "[libexif.so", "[libfftw3.so", "[libdeflate.so",
                                "[libisal.so", "[libzip.so", "[libnettle.so", "[libhogweed.so", "[libssl.so", "[libcrypto.so",
                                "[libexiv2.so", "[libgio-2.0.so"})
            EXPECT_FALSE(dynamic.contains(lib)) << program << " needs " << lib;
    }
}
