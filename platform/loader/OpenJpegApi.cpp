/*
 * Defines openJpegApi(), building the OpenJPEG table on first call.
 */
#include "platform/loader/OpenJpegApi.h"

namespace plat {

PIVORA_LIBRARY_API(OpenJpegApi, openJpegApi, "OpenJPEG", PIVORA_SONAME, PIVORA_OPENJPEG_ENTRIES)

} // namespace plat
