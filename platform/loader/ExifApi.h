#pragma once
// libexif, loaded when a JPEG's EXIF block is first read (LibraryApi.h).
#include "platform/loader/LibraryApi.h"

#include <libexif/exif-data.h>

namespace plat {

// The libexif functions the program calls.
#define PIVORA_EXIF_ENTRIES(X)                                                                      \
    X(exif_content_get_entry) X(exif_data_get_byte_order) X(exif_data_load_data) X(exif_data_new)   \
    X(exif_data_set_option) X(exif_data_unref) X(exif_data_unset_option) X(exif_get_rational)       \
    X(exif_get_short)

PIVORA_LIBRARY_TABLE(ExifApi, exifApi, PIVORA_EXIF_ENTRIES)

} // namespace plat
