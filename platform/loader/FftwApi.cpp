/*
 * Builds the FFTW table from PIVORA_FFTW_ENTRIES through LibraryApi.h's macro.
 */
#include "platform/loader/FftwApi.h"

namespace plat {

PIVORA_LIBRARY_API(FftwApi, fftwApi, "FFTW", PIVORA_SONAME, PIVORA_FFTW_ENTRIES)

} // namespace plat
