#pragma once
// Authenticity of the archives the program unpacks into its own folder (the start archive and the
// update archive). Beside each archive lies "<archive>.sig", a short text manifest:
//
//   format: pivora-archive-1
//   product: Pivora
//   version: 1.2.0.0
//   size: 123456
//   sha256: <64 hex digits of the archive's SHA-256>
//   signature: <128 hex digits: Ed25519 over the five lines above, each with its "\n">
//
// The trusted public keys are the lines of "update.pub" in the installation folder (64 hex digits each,
// "#" starts a comment). An archive is accepted only when its size and hash match the manifest and the
// signature verifies under one of those keys; nothing of it is trusted before that.
#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace plat {

inline constexpr const char* kManifestFormat = "pivora-archive-1";
inline constexpr qint64 kMaxSignedArchiveSize = qint64(512) << 20;   // read into memory once, then checked

struct SigningKey {
    QByteArray publicKey;    // 32 bytes
    QByteArray privateKey;   // 32 bytes (the Ed25519 seed)
};

struct ArchiveManifest {
    QString format = kManifestFormat;
    QString product;
    QString version;
    qint64 size = 0;
    QByteArray sha256;       // 32 bytes
    QByteArray signature;    // 64 bytes

    // The exact bytes the signature covers.
    QByteArray signedText() const;
    // The whole manifest file, signature line included.
    QByteArray toText() const;
};

// A new key pair from the kernel's random source; throws std::runtime_error when none is available.
SigningKey generateSigningKey();
// The public key that belongs to a private key (both 32 bytes); empty when the length is wrong.
QByteArray publicKeyFor(const QByteArray& privateKey);

// A signed manifest for the archive bytes. The private key is 32 bytes.
ArchiveManifest signArchive(const QByteArray& archive, const QString& product, const QString& version,
                            const QByteArray& privateKey);

// Strict parser: exactly the six lines above, in that order; anything else gives nullopt and a reason.
std::optional<ArchiveManifest> parseManifest(const QByteArray& text, QString* error = nullptr);
// The keys of an "update.pub" text; malformed lines are skipped.
QList<QByteArray> parsePublicKeys(const QByteArray& text);

// Hex text of a key, as the key files hold it.
QByteArray keyToHex(const QByteArray& key);

struct VerifiedArchive {
    bool ok = false;
    QString error;            // why it was refused, for the user or the log
    ArchiveManifest manifest;
    QByteArray data;          // the archive bytes that were checked (use these, not the file again)
};

// Reads the archive and "<archive>.sig", checks them against the keys in publicKeysFile and, when
// product is not empty, that the manifest names that product.
VerifiedArchive verifySignedArchive(const QString& archivePath, const QString& publicKeysFile,
                                    const QString& product);

} // namespace plat
