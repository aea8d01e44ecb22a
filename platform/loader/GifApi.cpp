/*
 * Builds the giflib table from PIVORA_GIF_ENTRIES through LibraryApi.h's macro.
 */
#include "platform/loader/GifApi.h"

namespace plat {

PIVORA_LIBRARY_API(GifApi, gifApi, "giflib", PIVORA_SONAME, PIVORA_GIF_ENTRIES)

} // namespace plat
