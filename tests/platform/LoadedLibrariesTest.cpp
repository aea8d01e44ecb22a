// libzip, nettle/hogweed and OpenSSL are loaded when first needed: each table finds every entry it
// names (a renamed entry point shows here), and the programs no longer need the libraries at start.
#include "platform/loader/NettleApi.h"
#include "platform/loader/OpenSslApi.h"
#include "platform/loader/ZipApi.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

// The names of a table's entries that are null, after its error.
#define PIVORA_MISSING(name) \
    if (!api.name)           \
        missing += " " #name;
#define PIVORA_CHECK_TABLE(table, entries)     \
    {                                          \
        const auto& api = table();             \
        std::string missing = api.error.toStdString(); \
        entries(PIVORA_MISSING)                \
        EXPECT_EQ(missing, "") << #table;      \
    }

TEST(LoadedLibraries, EveryTableLoadsWithAllItsEntries)
{
    PIVORA_CHECK_TABLE(plat::zipApi, PIVORA_ZIP_ENTRIES)
    PIVORA_CHECK_TABLE(plat::nettleApi, PIVORA_NETTLE_ENTRIES)
    PIVORA_CHECK_TABLE(plat::hogweedApi, PIVORA_HOGWEED_ENTRIES)
    PIVORA_CHECK_TABLE(plat::openSslApi, PIVORA_LIBSSL_ENTRIES)
    PIVORA_CHECK_TABLE(plat::openSslApi, PIVORA_LIBCRYPTO_ENTRIES)
}

TEST(LoadedLibraries, TheProgramsDoNotNeedThemAtStart)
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
        for (const char* lib : {"[libzip.so", "[libnettle.so", "[libhogweed.so", "[libssl.so", "[libcrypto.so"})
            EXPECT_FALSE(dynamic.contains(lib)) << program << " needs " << lib;
    }
}
