/*
 * Declares the libtiff entry table and its accessor; each member takes its type from tiffio.h, so
 * the variadic TIFFGetField and TIFFSetField keep their own signatures and are called through
 * their pointers with the same arguments.
 */
#pragma once
// libtiff, loaded when a TIFF is first read or written (LibraryApi.h).
#include "platform/loader/LibraryApi.h"

#include <tiffio.h>

namespace plat {

// The libtiff functions the program calls.
#define PIVORA_TIFF_ENTRIES(X)                                                                      \
    X(TIFFClientOpenExt) X(TIFFClientdata) X(TIFFClose) X(TIFFCurrentDirOffset)                     \
    X(TIFFDefaultStripSize) X(TIFFGetField) X(TIFFGetFieldDefaulted) X(TIFFGetReadProc)             \
    X(TIFFGetSeekProc) X(TIFFIsBigEndian) X(TIFFIsBigTIFF) X(TIFFIsCODECConfigured) X(TIFFIsTiled)  \
    X(TIFFOpenOptionsAlloc) X(TIFFOpenOptionsFree) X(TIFFOpenOptionsSetErrorHandlerExtR)            \
    X(TIFFOpenOptionsSetMaxSingleMemAlloc) X(TIFFOpenOptionsSetWarningHandlerExtR)                  \
    X(TIFFRGBAImageBegin) X(TIFFRGBAImageEnd) X(TIFFRGBAImageGet) X(TIFFRGBAImageOK)                \
    X(TIFFReadBufferSetup) X(TIFFReadDirectory) X(TIFFReadRGBAStrip) X(TIFFReadRGBATile)            \
    X(TIFFReadScanline) X(TIFFScanlineSize) X(TIFFSetDirectory) X(TIFFSetField) X(TIFFTileSize)     \
    X(TIFFWriteDirectory) X(TIFFWriteScanline)

// Gives struct TiffApi and tiffApi(); when any listed function cannot be resolved, every entry is
// null and error holds the reason, so callers test error first.
PIVORA_LIBRARY_TABLE(TiffApi, tiffApi, PIVORA_TIFF_ENTRIES)

} // namespace plat
