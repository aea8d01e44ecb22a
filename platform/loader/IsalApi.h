#pragma once
// ISA-L, loaded when a PNG's image data is first inflated (LibraryApi.h).
#include "platform/loader/LibraryApi.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

namespace plat {

// The ISA-L functions the program calls.
#define PIVORA_ISAL_ENTRIES(X)                                                                      \
    X(crc32_gzip_refl) X(isal_inflate) X(isal_inflate_init)

PIVORA_LIBRARY_TABLE(IsalApi, isalApi, PIVORA_ISAL_ENTRIES)

} // namespace plat
