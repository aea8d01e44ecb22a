/*
 * Builds, signs, parses and checks the short text manifests that vouch for an archive, with
 * hashing, key derivation and Ed25519 signing and verification done through the loaded Nettle and
 * Hogweed function tables. signArchive fills a manifest and signs its signedText bytes.
 * parseManifest accepts only text that re-formats to exactly the same bytes, so what is verified
 * is what was parsed. verifySignedArchive reads the manifest and key file, checks the signature
 * against each trusted key, then reads the archive once and compares its size and hash. Every
 * refusal leaves a reason in the caller's error string and stops at the first failed check.
 */
#include "platform/archive/SignedManifest.h"

#include "platform/loader/NettleApi.h"

#include <QFile>
#include <QFileInfo>
#include <QList>

#include <stdexcept>
#include <sys/random.h>

namespace plat {
namespace {

// A manifest of six short lines fits well under this; the same bound caps both the ".sig" read and
// parseManifest.
constexpr qint64 kMaxManifestSize = 4096;
constexpr qint64 kMaxKeyFileSize = 64 * 1024;

// One-shot SHA-256 over the whole buffer; the result is always SHA256_DIGEST_SIZE bytes.
QByteArray sha256Of(const QByteArray& data)
{
    const NettleApi& nettle = requiredNettleApi();
    sha256_ctx ctx;
    nettle.sha256_init(&ctx);
    nettle.sha256_update(&ctx, size_t(data.size()), reinterpret_cast<const uint8_t*>(data.constData()));
    QByteArray digest(SHA256_DIGEST_SIZE, '\0');
    nettle.sha256_digest(&ctx, SHA256_DIGEST_SIZE, reinterpret_cast<uint8_t*>(digest.data()));
    return digest;
}

// Lower- or upper-case hex of exactly `bytes` bytes; empty on anything else.
QByteArray fromHexExact(const QByteArray& hex, int bytes)
{
    // For a 32-byte key exactly 64 characters pass; 63 or 65 give empty, which callers treat as
    // malformed.
    if (hex.size() != bytes * 2)
        return {};
    // Checked first because QByteArray::fromHex skips characters that are not hex digits, which
    // would otherwise shrink the result silently.
    for (char c : hex) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!ok)
            return {};
    }
    return QByteArray::fromHex(hex);
}

bool readSmallFile(const QString& path, qint64 limit, QByteArray* out, QString* error)
{
    QFile f(path);
    const QFileInfo info(path);
    // Missing and unreadable are reported apart, so the message tells which.
    if (!info.exists()) {
        *error = QStringLiteral("%1 is missing").arg(info.fileName());
        return false;
    }
    // The size on the file info refuses an oversized file before anything is read.
    if (!info.isFile() || info.size() > limit || !f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1 cannot be read").arg(info.fileName());
        return false;
    }
    *out = f.read(limit + 1);
    // Reading one byte past the limit catches a file that grew after the size check: with a limit
    // of 4096, a 4097-byte read means too large.
    if (out->size() > limit) {
        *error = QStringLiteral("%1 is too large").arg(info.fileName());
        return false;
    }
    return true;
}

} // namespace

// Five lines in fixed order, each ending in "\n", with size as plain decimal and the hash as
// lower-case hex; parseManifest compares against exactly these bytes, so any change here makes
// every existing manifest fail to parse.
QByteArray ArchiveManifest::signedText() const
{
    QByteArray t;
    t += "format: " + format.toUtf8() + "\n";
    t += "product: " + product.toUtf8() + "\n";
    t += "version: " + version.toUtf8() + "\n";
    t += "size: " + QByteArray::number(size) + "\n";
    t += "sha256: " + sha256.toHex() + "\n";
    return t;
}

QByteArray ArchiveManifest::toText() const
{
    // The signature line comes last and is not part of the bytes it signs.
    return signedText() + "signature: " + signature.toHex() + "\n";
}

SigningKey generateSigningKey()
{
    QByteArray seed(ED25519_KEY_SIZE, '\0');
    qsizetype got = 0;
    // getrandom may return fewer bytes than asked, so the loop carries on from where it stopped;
    // zero or an error throws rather than returning a partly random seed.
    while (got < seed.size()) {
        const ssize_t n = getrandom(seed.data() + got, size_t(seed.size() - got), 0);
        if (n <= 0)
            throw std::runtime_error("no random source for a new key");
        got += n;
    }
    return {publicKeyFor(seed), seed};
}

QByteArray publicKeyFor(const QByteArray& privateKey)
{
    // A wrong length gives empty instead of throwing; signArchive turns that into
    // invalid_argument.
    if (privateKey.size() != ED25519_KEY_SIZE)
        return {};
    // A library that failed to load throws here, whereas verifySignedArchive reports the same
    // condition as an error.
    if (!hogweedApi().error.isEmpty())
        throw std::runtime_error(hogweedApi().error.toStdString());
    QByteArray pub(ED25519_KEY_SIZE, '\0');
    hogweedApi().ed25519_sha512_public_key(reinterpret_cast<uint8_t*>(pub.data()),
                                           reinterpret_cast<const uint8_t*>(privateKey.constData()));
    return pub;
}

ArchiveManifest signArchive(const QByteArray& archive, const QString& product, const QString& version,
                            const QByteArray& privateKey)
{
    // The public key is derived again because the Hogweed sign call takes both halves.
    const QByteArray pub = publicKeyFor(privateKey);
    if (pub.isEmpty())
        throw std::invalid_argument("a private key has 32 bytes");
    ArchiveManifest m;
    m.product = product;
    m.version = version;
    m.size = archive.size();
    m.sha256 = sha256Of(archive);
    // format keeps the struct's default, so the signed text always names the current format.
    const QByteArray text = m.signedText();
    m.signature = QByteArray(ED25519_SIGNATURE_SIZE, '\0');
    hogweedApi().ed25519_sha512_sign(reinterpret_cast<const uint8_t*>(pub.constData()),
                                     reinterpret_cast<const uint8_t*>(privateKey.constData()), size_t(text.size()),
                                     reinterpret_cast<const uint8_t*>(text.constData()),
                                     reinterpret_cast<uint8_t*>(m.signature.data()));
    return m;
}

std::optional<ArchiveManifest> parseManifest(const QByteArray& text, QString* error)
{
    auto fail = [error](const QString& why) -> std::optional<ArchiveManifest> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // Checked before splitting, so oversized input costs no further work.
    if (text.size() > kMaxManifestSize)
        return fail(QStringLiteral("the manifest is too large"));
    if (!text.endsWith('\n'))
        return fail(QStringLiteral("the manifest is incomplete"));
    // Dropping the final newline and splitting gives one element per line; a blank trailing line
    // would make seven and fail the count.
    const QList<QByteArray> lines = text.left(text.size() - 1).split('\n');
    static const char* const keys[] = {"format", "product", "version", "size", "sha256", "signature"};
    if (lines.size() != 6)
        return fail(QStringLiteral("the manifest does not have six lines"));
    QByteArray values[6];
    for (int i = 0; i < 6; ++i) {
        const QByteArray prefix = QByteArray(keys[i]) + ": ";
        if (!lines[i].startsWith(prefix))
            return fail(QStringLiteral("manifest line %1 is not \"%2\"").arg(i + 1).arg(keys[i]));
        values[i] = lines[i].mid(prefix.size());
        // Bytes below 0x20 include "\r", so a manifest saved with CRLF line endings is refused
        // here.
        for (char c : values[i])
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                return fail(QStringLiteral("the manifest holds control characters"));
    }
    ArchiveManifest m;
    m.format = QString::fromUtf8(values[0]);
    if (m.format != QLatin1String(kManifestFormat))
        return fail(QStringLiteral("unknown manifest format"));
    m.product = QString::fromUtf8(values[1]);
    m.version = QString::fromUtf8(values[2]);
    bool ok = false;
    m.size = values[3].toLongLong(&ok);
    // Only unsigned digits give a size: a leading sign is refused outright.
    if (!ok || m.size < 0 || values[3].startsWith('+') || values[3].startsWith('-'))
        return fail(QStringLiteral("bad size in the manifest"));
    m.sha256 = fromHexExact(values[4], SHA256_DIGEST_SIZE);
    m.signature = fromHexExact(values[5], ED25519_SIGNATURE_SIZE);
    // fromHexExact returns empty on any wrong length or character, so one test covers both fields.
    if (m.sha256.isEmpty() || m.signature.isEmpty())
        return fail(QStringLiteral("bad hash or signature in the manifest"));
    // The signature covers the lines as written; re-formatting must give the same bytes, otherwise
    // what we checked would not be what we parsed.
    if (m.signedText() != text.left(text.size() - int(lines[5].size()) - 1))
        return fail(QStringLiteral("the manifest is not in its canonical form"));
    return m;
}

QList<QByteArray> parsePublicKeys(const QByteArray& text)
{
    QList<QByteArray> keys;
    // Per line, text after "#" is dropped, then surrounding space, then everything after the first
    // space, so "<64 hex digits> build key # old" keeps just the digits; any line not left as
    // exactly 64 hex digits is skipped.
    for (QByteArray line : text.split('\n')) {
        const int hash = line.indexOf('#');
        if (hash >= 0)
            line.truncate(hash);
        line = line.trimmed();
        const int space = line.indexOf(' ');
        if (space >= 0)
            line.truncate(space);
        // Duplicate keys are kept; verification stops at the first one that matches.
        const QByteArray key = fromHexExact(line, ED25519_KEY_SIZE);
        if (!key.isEmpty())
            keys.append(key);
    }
    return keys;
}

QByteArray keyToHex(const QByteArray& key)
{
    return key.toHex();
}

VerifiedArchive verifySignedArchive(const QString& archivePath, const QString& publicKeysFile,
                                    const QString& product)
{
    VerifiedArchive r;
    QByteArray manifestText, keysText;
    // The manifest is read before the keys, so a missing ".sig" is the first thing reported.
    if (!readSmallFile(archivePath + ".sig", kMaxManifestSize, &manifestText, &r.error))
        return r;
    if (!readSmallFile(publicKeysFile, kMaxKeyFileSize, &keysText, &r.error))
        return r;
    const std::optional<ArchiveManifest> m = parseManifest(manifestText, &r.error);
    if (!m)
        return r;
    const QList<QByteArray> keys = parsePublicKeys(keysText);
    if (keys.isEmpty()) {
        r.error = QStringLiteral("no trusted key in %1").arg(QFileInfo(publicKeysFile).fileName());
        return r;
    }
    // Without the library nothing is verified, so the archive is refused.
    if (!hogweedApi().error.isEmpty()) {
        r.error = hogweedApi().error;
        return r;
    }
    // Rebuilt from the parsed fields; parseManifest already required these bytes to equal the ones
    // in the file.
    const QByteArray text = m->signedText();
    bool signedByTrustedKey = false;
    // One trusted key that verifies is enough.
    for (const QByteArray& key : keys) {
        if (hogweedApi().ed25519_sha512_verify(reinterpret_cast<const uint8_t*>(key.constData()), size_t(text.size()),
                                  reinterpret_cast<const uint8_t*>(text.constData()),
                                  reinterpret_cast<const uint8_t*>(m->signature.constData()))) {
            signedByTrustedKey = true;
            break;
        }
    }
    if (!signedByTrustedKey) {
        r.error = QStringLiteral("the signature does not match a trusted key");
        return r;
    }
    // Product is compared only after the signature, so the name checked is one a trusted key
    // vouched for.
    if (!product.isEmpty() && m->product != product) {
        r.error = QStringLiteral("the archive is for another product");
        return r;
    }
    // The signed size is checked before the read, so an archive its manifest declares oversized is
    // refused without loading it.
    if (m->size > kMaxSignedArchiveSize) {
        r.error = QStringLiteral("the archive is too large");
        return r;
    }
    // One read: the bytes that are hashed are the bytes that are later unpacked.
    QByteArray data;
    if (!readSmallFile(archivePath, kMaxSignedArchiveSize, &data, &r.error))
        return r;
    // The size is compared first; on a mismatch the hash is never computed.
    if (data.size() != m->size || sha256Of(data) != m->sha256) {
        r.error = QStringLiteral("the archive does not match its manifest");
        return r;
    }
    r.ok = true;
    r.manifest = *m;
    // The checked bytes are handed back so callers unpack exactly what was hashed.
    r.data = std::move(data);
    return r;
}

} // namespace plat
