#pragma once
// giflib, loaded when a GIF is first read or written (LibraryApi.h).
#include "platform/loader/LibraryApi.h"

#include <gif_lib.h>

namespace plat {

// The giflib functions the program calls.
#define PIVORA_GIF_ENTRIES(X)                                                                       \
    X(DGifCloseFile) X(DGifExtensionToGCB) X(DGifGetCode) X(DGifGetCodeNext) X(DGifGetExtension)    \
    X(DGifGetExtensionNext) X(DGifGetImageDesc) X(DGifGetLine) X(DGifGetRecordType) X(DGifOpen)     \
    X(EGifCloseFile) X(EGifOpen) X(EGifPutExtension) X(EGifPutImageDesc) X(EGifPutLine)             \
    X(EGifPutScreenDesc) X(EGifSetGifVersion) X(GifErrorString) X(GifFreeMapObject)                 \
    X(GifFreeSavedImages) X(GifMakeMapObject) X(GifQuantizeBuffer)

PIVORA_LIBRARY_TABLE(GifApi, gifApi, PIVORA_GIF_ENTRIES)

} // namespace plat
