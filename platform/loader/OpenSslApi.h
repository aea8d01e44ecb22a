#pragma once
// OpenSSL, loaded when it is first needed (see SharedLibrary.h): the news client's TLS. libssl's
// entries and libcrypto's (errors, certificate checks) come from their own libraries. The headers'
// function-like macros over SSL_ctrl and SSL_CTX_ctrl are written out at their call sites.
#include <QString>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace plat {

#define PIVORA_LIBSSL_ENTRIES(X)                                                                      \
    X(OPENSSL_init_ssl) X(SSL_CTX_ctrl) X(SSL_CTX_free) X(SSL_CTX_new) X(SSL_CTX_set_default_verify_paths) \
    X(SSL_CTX_set_verify) X(SSL_connect) X(SSL_ctrl) X(SSL_free) X(SSL_get0_param) X(SSL_get_error)      \
    X(SSL_get_verify_result) X(SSL_new) X(SSL_read) X(SSL_set_fd) X(SSL_write) X(TLS_client_method)

#define PIVORA_LIBCRYPTO_ENTRIES(X)                                                                   \
    X(ERR_clear_error) X(ERR_error_string_n) X(ERR_get_error) X(ERR_peek_error)                       \
    X(X509_VERIFY_PARAM_set1_host) X(X509_VERIFY_PARAM_set1_ip_asc) X(X509_VERIFY_PARAM_set_hostflags) \
    X(X509_verify_cert_error_string)

struct OpenSslApi {
#define PIVORA_OPENSSL_ENTRY(name) decltype(&::name) name = nullptr;
    PIVORA_LIBSSL_ENTRIES(PIVORA_OPENSSL_ENTRY)
    PIVORA_LIBCRYPTO_ENTRIES(PIVORA_OPENSSL_ENTRY)
#undef PIVORA_OPENSSL_ENTRY
    // "OpenSSL is not available: <the loader's reason>" when an entry is missing (all are null
    // then); empty when every entry is there.
    QString error;
};

// The libraries are loaded and initialised on the first call, from any thread.
const OpenSslApi& openSslApi();

} // namespace plat
