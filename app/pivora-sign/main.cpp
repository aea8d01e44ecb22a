// pivora-sign: makes the signing key pair and the signed manifests of the start and update archives.
//
//   pivora-sign keygen PRIVATE-KEY-FILE PUBLIC-KEY-FILE
//   pivora-sign sign PRIVATE-KEY-FILE ARCHIVE PRODUCT VERSION      (writes ARCHIVE.sig)
//   pivora-sign verify PUBLIC-KEYS-FILE ARCHIVE [PRODUCT]
//
// The private key file is created new (never overwritten) with mode 0600; the public key file gets
// one line that can be appended to an installation's "update.pub".
#include "platform/archive/SignedManifest.h"
#include "platform/archive/Version.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileError.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Returns 2 rather than exiting, so main() hands it back as the exit code for a wrong command
// line.
int usage()
{
    std::fputs("usage: pivora-sign keygen PRIVATE-KEY-FILE PUBLIC-KEY-FILE\n"
               "       pivora-sign sign PRIVATE-KEY-FILE ARCHIVE PRODUCT VERSION\n"
               "       pivora-sign verify PUBLIC-KEYS-FILE ARCHIVE [PRODUCT]\n",
               stderr);
    return 2;
}

// Prints the message to stderr in the local 8-bit encoding and returns exit code 1.
int fail(const QString& message)
{
    std::fprintf(stderr, "pivora-sign: %s\n", message.toLocal8Bit().constData());
    return 1;
}

bool writeNewPrivate(const QString& path, const QByteArray& text)
{
    // O_EXCL makes the open fail when any file already has the name, and O_NOFOLLOW fails when the
    // name is a symbolic link; 0600 is the mode requested for the new file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Only a single write that stores the whole text, followed by a successful fsync and close,
    // counts as success; any failure leaves errno for the caller's message.
    const bool ok = ::write(fd, text.constData(), size_t(text.size())) == text.size() && ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

// A link at the name is replaced, never written through. Empty, or the file and the reason.
QString writeAtomically(const QString& path, const QByteArray& text)
{
    try {
        plat::saveFileAtomically(path, text);
        return {};
    } catch (const plat::FileError& e) {
        return QString::fromUtf8(e.what());
    }
}

// The private key is written first, so a failure there leaves no public file. If the public write
// fails afterwards, the private file stays, and a new keygen to the same name then fails on it.
int keygen(const QString& privPath, const QString& pubPath)
{
    const plat::SigningKey key = plat::generateSigningKey();
    if (!writeNewPrivate(privPath, plat::keyToHex(key.privateKey) + "\n"))
        return fail(QStringLiteral("cannot create %1: %2").arg(privPath, QString::fromLocal8Bit(strerror(errno))));
    if (const QString error = writeAtomically(pubPath, plat::keyToHex(key.publicKey) + "\n"); !error.isEmpty())
        return fail(error);
    return 0;
}

int sign(const QString& privPath, const QString& archivePath, const QString& product, const QString& version)
{
    // The version is checked before any file is opened.
    if (!plat::parseFullVersion(version))
        return fail(QStringLiteral("the version must be four numbers of 0 to 65535 joined by points (1.2.0.0)"));
    QFile privFile(privPath), archive(archivePath);
    if (!privFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1").arg(privPath));
    // Only the first line of the key file is read, up to 200 bytes, and it is decoded from hex;
    // publicKeyFor returning nothing is taken to mean the bytes are no usable private key.
    const QByteArray priv = QByteArray::fromHex(privFile.readLine(200).trimmed());
    if (plat::publicKeyFor(priv).isEmpty())
        return fail(QStringLiteral("%1 holds no private key").arg(privPath));
    // An archive larger than kMaxSignedArchiveSize is reported in the same words as one that
    // cannot be opened.
    if (!archive.open(QIODevice::ReadOnly) || archive.size() > plat::kMaxSignedArchiveSize)
        return fail(QStringLiteral("cannot read %1").arg(archivePath));
    const QByteArray data = archive.readAll();
    const plat::ArchiveManifest m = plat::signArchive(data, product, version, priv);
    // The manifest's own text is parsed again before it is saved, so a product or version that
    // would not read back is refused and no .sig file is written.
    if (!plat::parseManifest(m.toText()))
        return fail(QStringLiteral("product and version must be single plain lines"));
    if (const QString error = writeAtomically(archivePath + ".sig", m.toText()); !error.isEmpty())
        return fail(error);
    return 0;
}

int verify(const QString& keysPath, const QString& archivePath, const QString& product)
{
    // Without the optional product argument, main() passes an empty QString here.
    const plat::VerifiedArchive v = plat::verifySignedArchive(archivePath, keysPath, product);
    if (!v.ok)
        return fail(v.error);
    std::printf("%s %s: good signature\n", v.manifest.product.toUtf8().constData(), v.manifest.version.toUtf8().constData());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        if (argc < 2)
            return usage();
        const QString cmd = QString::fromLocal8Bit(argv[1]);
        // Arguments are decoded from the local 8-bit encoding; each command is accepted only with
        // its exact argument count.
        auto arg = [&](int i) { return QString::fromLocal8Bit(argv[i]); };
        if (cmd == "keygen" && argc == 4)
            return keygen(arg(2), arg(3));
        if (cmd == "sign" && argc == 6)
            return sign(arg(2), arg(3), arg(4), arg(5));
        if (cmd == "verify" && (argc == 4 || argc == 5))
            return verify(arg(2), arg(3), argc == 5 ? arg(4) : QString());
        return usage();
    } catch (const std::exception& e) {
        return fail(QString::fromLocal8Bit(e.what()));
    }
}
