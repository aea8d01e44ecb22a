// Hostile start and update archives: the manifest parser and the flat extraction on any bytes. The
// extraction must never write outside its folder, never leave its staging folder behind, and never
// crash or hang on a damaged zip.
#include "platform/archive/FlatExtract.h"
#include "platform/archive/SignedManifest.h"

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    plat::parseManifest(bytes);
    plat::parsePublicKeys(bytes);

    static QTemporaryDir root;
    const QString dest = root.path() + "/dest";
    QDir().mkpath(dest);
    plat::ExtractLimits limits;
    limits.maxEntrySize = 1 << 20;
    limits.maxTotalSize = 4 << 20;
    limits.maxEntries = 64;
    const plat::ExtractResult r = plat::extractFlat(bytes, dest, limits);
    const QStringList left = QDir(dest).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (!r.ok && !left.isEmpty())
        std::abort();   // a refused archive wrote something
    if (QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size() != 1)
        std::abort();   // something landed beside the destination
    for (const QString& f : left) {
        if (f.startsWith(".pivora-unpack-"))
            std::abort();   // staging left behind
        QFile::remove(dest + "/" + f);
    }
    return 0;
}
