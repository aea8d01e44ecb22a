#pragma once
// libdeflate, loaded when a PNG is first written in one piece (LibraryApi.h).
#include "platform/loader/LibraryApi.h"

#include <libdeflate.h>

namespace plat {

// The libdeflate functions the program calls.
#define PIVORA_DEFLATE_ENTRIES(X)                                                                   \
    X(libdeflate_alloc_compressor) X(libdeflate_crc32) X(libdeflate_free_compressor)                \
    X(libdeflate_zlib_compress) X(libdeflate_zlib_compress_bound)

PIVORA_LIBRARY_TABLE(DeflateApi, deflateApi, PIVORA_DEFLATE_ENTRIES)

} // namespace plat
