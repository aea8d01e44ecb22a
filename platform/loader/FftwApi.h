#pragma once
// FFTW, loaded when the low-pass filter first runs (LibraryApi.h).
#include "platform/loader/LibraryApi.h"

#include <fftw3.h>

namespace plat {

// The FFTW functions the program calls.
#define PIVORA_FFTW_ENTRIES(X)                                                                      \
    X(fftw_alloc_complex) X(fftw_destroy_plan) X(fftw_execute) X(fftw_free) X(fftw_plan_dft_c2r_2d) \
    X(fftw_plan_dft_r2c_2d)

PIVORA_LIBRARY_TABLE(FftwApi, fftwApi, PIVORA_FFTW_ENTRIES)

} // namespace plat
