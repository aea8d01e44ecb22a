#pragma once
// nettle and hogweed, loaded when they are first needed (LibraryApi.h): the hashes and the
// cipher of nettle (history keys, stored passwords, archive digests) and hogweed's Ed25519 (the
// signed archives). hogweed brings GMP with it, so it is loaded only for a signature.
//
// nettle's headers #define the short names to the exported ones (sha1_init is nettle_sha1_init),
// so the entries carry the exported names and a call such as nettleApi().sha1_init(...) reaches
// its entry by the same #define.
#include "platform/loader/LibraryApi.h"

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

// error: "nettle is not available: <the loader's reason>" (or hogweed's) when an entry is missing
// (all are null then). Each library is loaded on the first call, from any thread.
PIVORA_LIBRARY_TABLE(NettleApi, nettleApi, PIVORA_NETTLE_ENTRIES)
PIVORA_LIBRARY_TABLE(HogweedApi, hogweedApi, PIVORA_HOGWEED_ENTRIES)

// nettleApi() for the hashes that have no error of their own to give: throws std::runtime_error
// with the reason when nettle is not there.
const NettleApi& requiredNettleApi();

} // namespace plat
