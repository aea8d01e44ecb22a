#pragma once
// nettle and hogweed, loaded when they are first needed (see SharedLibrary.h): the hashes and the
// cipher of nettle (history keys, stored passwords, archive digests) and hogweed's Ed25519 (the
// signed archives). hogweed brings GMP with it, so it is loaded only for a signature.
//
// nettle's headers #define the short names to the exported ones (sha1_init is nettle_sha1_init),
// so the entries carry the exported names and a call such as nettleApi().sha1_init(...) reaches
// its entry by the same #define.
#include <QString>

#include <nettle/blowfish.h>
#include <nettle/cfb.h>
#include <nettle/eddsa.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>

namespace plat {

#define PIVORA_NETTLE_ENTRIES(X)                                                                       \
    X(nettle_blowfish_encrypt) X(nettle_blowfish_set_key) X(nettle_cfb8_decrypt) X(nettle_cfb8_encrypt) \
    X(nettle_sha1_digest) X(nettle_sha1_init) X(nettle_sha1_update) X(nettle_sha256_digest)           \
    X(nettle_sha256_init) X(nettle_sha256_update)

#define PIVORA_HOGWEED_ENTRIES(X) \
    X(nettle_ed25519_sha512_public_key) X(nettle_ed25519_sha512_sign) X(nettle_ed25519_sha512_verify)

#define PIVORA_NETTLE_ENTRY(name) decltype(&::name) name = nullptr;
struct NettleApi {
    PIVORA_NETTLE_ENTRIES(PIVORA_NETTLE_ENTRY)
    // "nettle is not available: <the loader's reason>" when an entry is missing (all are null
    // then); empty when every entry is there.
    QString error;
};

struct HogweedApi {
    PIVORA_HOGWEED_ENTRIES(PIVORA_NETTLE_ENTRY)
    QString error;   // as NettleApi's, for hogweed
};
#undef PIVORA_NETTLE_ENTRY

// Each library is loaded on the first call, from any thread.
const NettleApi& nettleApi();
const HogweedApi& hogweedApi();

// nettleApi() for the hashes that have no error of their own to give: throws std::runtime_error
// with the reason when nettle is not there.
const NettleApi& requiredNettleApi();

} // namespace plat
