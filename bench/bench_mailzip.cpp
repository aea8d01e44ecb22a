// bench_mailzip <archive> <file>...: packs the files into the archive as mailing them does (level 9,
// the stored extensions, entries by base name); prints the archive's size in bytes on stderr.
#include "platform/archive/ZipWriter.h"

#include <QFileInfo>
#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_mailzip <archive> <file>...\n");
        return 2;
    }
    std::vector<plat::ZipInput> inputs;
    for (int i = 2; i < argc; ++i) {
        const QByteArray path(argv[i]);
        inputs.push_back({QString::fromLocal8Bit(path), path.mid(path.lastIndexOf('/') + 1)});
    }
    plat::ZipOptions options;
    options.level = 9;
    options.storedExtensions = plat::mailStoredExtensions();
    const plat::ZipResult r = plat::writeZip(QString::fromLocal8Bit(argv[1]), inputs, options);
    if (!r.ok) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(r.file), qPrintable(r.error));
        return 1;
    }
    std::fprintf(stderr, "archive %lld bytes\n", static_cast<long long>(QFileInfo(QString::fromLocal8Bit(argv[1])).size()));
    return 0;
}
