#include "core/StoredPasswords.h"

#include "platform/loader/NettleApi.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryError.h"

#include <QByteArray>

#include <cstring>
#include <string.h>

namespace {

constexpr qsizetype kMaxPasswordBytes = 255;

// Blowfish keyed for one call; the key material is wiped when it goes.
class Scrambler {
public:
    explicit Scrambler(const QString& key)
    {
        // The values cannot be read or written without the cipher: an error of the registry value.
        if (!plat::nettleApi().error.isEmpty())
            throw plat::RegistryError(plat::nettleApi().error);
        const QByteArray k = key.toUtf8();
        uint8_t digest[SHA1_DIGEST_SIZE];
        sha1_ctx sha;
        plat::nettleApi().sha1_init(&sha);
        plat::nettleApi().sha1_update(&sha, size_t(k.size()), reinterpret_cast<const uint8_t*>(k.constData()));
        plat::nettleApi().sha1_digest(&sha, sizeof digest, digest);
        // A weak key (duplicate S-box entries) still encrypts the same way the stored values were
        // made; nettle only reports it.
        plat::nettleApi().blowfish_set_key(&m_ctx, sizeof digest, digest);
        volatile uint8_t* d = digest;
        for (size_t i = 0; i < sizeof digest; ++i)
            d[i] = 0xFF;
        explicit_bzero(&sha, sizeof sha);
        std::memset(m_iv, 0xFF, sizeof m_iv);
        plat::nettleApi().blowfish_encrypt(&m_ctx, BLOWFISH_BLOCK_SIZE, m_iv, m_iv);
    }
    ~Scrambler()
    {
        explicit_bzero(&m_ctx, sizeof m_ctx);
        explicit_bzero(m_iv, sizeof m_iv);
    }
    Scrambler(const Scrambler&) = delete;
    Scrambler& operator=(const Scrambler&) = delete;

    QByteArray encrypt(const QByteArray& plain)
    {
        QByteArray out(plain.size(), '\0');
        plat::nettleApi().cfb8_encrypt(&m_ctx, blowfishEncrypt, BLOWFISH_BLOCK_SIZE, m_iv, size_t(plain.size()), bytes(out), bytes(plain));
        return out;
    }
    // Decryption shifts the cipher byte (not the plain byte) into the register.
    QByteArray decrypt(const QByteArray& cipher)
    {
        QByteArray out(cipher.size(), '\0');
        plat::nettleApi().cfb8_decrypt(&m_ctx, blowfishEncrypt, BLOWFISH_BLOCK_SIZE, m_iv, size_t(cipher.size()), bytes(out), bytes(cipher));
        return out;
    }

private:
    static void blowfishEncrypt(const void* ctx, size_t length, uint8_t* dst, const uint8_t* src)
    {
        plat::nettleApi().blowfish_encrypt(static_cast<const blowfish_ctx*>(ctx), length, dst, src);
    }
    static uint8_t* bytes(QByteArray& b) { return reinterpret_cast<uint8_t*>(b.data()); }
    static const uint8_t* bytes(const QByteArray& b) { return reinterpret_cast<const uint8_t*>(b.constData()); }

    blowfish_ctx m_ctx{};
    uint8_t m_iv[BLOWFISH_BLOCK_SIZE]{};
};

// The first max bytes of b, shortened further so that no UTF-8 character is cut in two.
QByteArray utf8Prefix(const QByteArray& b, qsizetype max)
{
    if (b.size() <= max)
        return b;
    qsizetype start = max;
    while (start > 0 && max - start < 4 && (uint8_t(b[start]) & 0xC0) == 0x80)
        --start;
    const uint8_t lead = uint8_t(b[start]);
    const qsizetype need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return b.left(start + need <= max ? max : start);
}

} // namespace

QString PasswordKeyString()
{
    try {
        plat::Registry reg;
        if (reg.openKeyReadOnly(QStringLiteral("\\Software\\Pivora")))
            if (const auto key = reg.stringValue(QStringLiteral("PasswordKeyString")); key && !key->isEmpty())
                return *key;
    } catch (const plat::RegistryError&) {
        // An unreadable registry file is reported by whoever reads the passwords themselves.
    }
    return kDefaultPasswordKeyString;
}

QString EncryptString(const QString& Data, const QString& Key)
{
    if (Data.isEmpty())
        return QString();
    Scrambler s(Key);
    return QString::fromLatin1(s.encrypt(Data.toUtf8()).toBase64());
}

QString DecryptString(const QString& Data, const QString& Key)
{
    if (Data.size() % 4 != 0)
        return Data;
    if (Data.isEmpty())
        return QString();
    const auto decoded = QByteArray::fromBase64Encoding(Data.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || Data.toLatin1() != decoded.decoded.toBase64())
        return Data;    // not Base64 at all: a damaged value or clear text, shown as it is
    Scrambler s(Key);
    return QString::fromUtf8(utf8Prefix(s.decrypt(decoded.decoded.left(kMaxPasswordBytes + 3)), kMaxPasswordBytes));
}
