/*
 * Builds the libexif table from PIVORA_EXIF_ENTRIES through LibraryApi.h's macro.
 */
#include "platform/loader/ExifApi.h"

namespace plat {

PIVORA_LIBRARY_API(ExifApi, exifApi, "libexif", PIVORA_SONAME, PIVORA_EXIF_ENTRIES)

} // namespace plat
