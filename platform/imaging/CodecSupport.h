#pragma once
// What the libpng and libtiff readers share, whether they read from memory (the picture readers)
// or from the file as they go (the streaming reductions): error capture, handles that free
// themselves, the limits set on libpng, and libtiff's header fields (internal to platform/imaging).
#include "platform/imaging/Picture.h"
#include "platform/loader/TiffApi.h"

#include <png.h>

#include <QString>

#include <cstdint>

namespace plat::detail {

// ---- libpng: the read struct's error pointer is a PngMessages (pass it as that type).
struct PngMessages {
    char message[256] = {};
    // A chunk failed its checksum: the data is not what was written, so nothing decoded from it
    // is shown (unlike data that merely ends early, whose rows read so far are good).
    bool badChecksum = false;
};
[[noreturn]] void pngOnError(png_structp png, png_const_charp message);
void pngOnWarning(png_structp png, png_const_charp message);

struct PngReadStruct {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReadStruct() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// Creates the read struct and its info struct; false when out of memory.
bool createPngRead(PngReadStruct& rs, PngMessages* messages);
// The decompression-bomb limits: side lengths, chunk sizes and counts.
void setPngLimits(png_structp png, const DecodeLimits& limits);

// ---- libtiff: the client's error handler records the first error in a TiffMessages.
struct TiffMessages {
    QString error;
    int errors = 0;
};

struct TiffHandle {
    TIFF* tif = nullptr;
    TIFFOpenOptions* opts = nullptr;
    ~TiffHandle()
    {
        if (tif)
            tiffApi().TIFFClose(tif);
        if (opts)
            tiffApi().TIFFOpenOptionsFree(opts);
    }
};

struct TiffClient {
    thandle_t handle = nullptr;
    TIFFReadWriteProc read = nullptr;
    TIFFSeekProc seek = nullptr;
    TIFFSizeProc size = nullptr;
    TIFFMapFileProc map = nullptr;
    TIFFUnmapFileProc unmap = nullptr;
};

// Opens a read-only client whose allocations stay under maxAlloc; errors go to messages (never to
// the process-wide handler). Null with messages->error set, or the format's error, on failure.
// libtiff reads through client.map when it gives the data (a buffer in memory), else through
// client.read.
TIFF* openTiffClient(TiffHandle& h, const TiffClient& client, TiffMessages* messages, int64_t maxAlloc);

// Opens a client for writing a new file through write and seek (a buffer in memory); errors go
// to messages as with openTiffClient. Null with messages->error set on failure.
TIFF* openTiffWriteClient(TiffHandle& h, thandle_t handle, TIFFReadWriteProc write, TIFFSeekProc seek,
                          TIFFSizeProc size, TiffMessages* messages);

// Why the current directory's pixels cannot be decoded at all (a compression this libtiff lacks,
// a palette picture without its colour map), or empty. Checked before decoding, so such a file is
// an error rather than a picture of rows that never came.
QString tiffUndecodable(TIFF* tif);

// The current directory's size and samples into info; extra and extraTypes as libtiff gives them.
struct TiffLayout {
    uint32_t width = 0, height = 0;
    uint16_t samplesPerPixel = 1, bitsPerSample = 1, extraSamples = 0;
    uint16_t* extraTypes = nullptr;
};
TiffLayout readTiffLayout(TIFF* tif, PictureInfo& info);

} // namespace plat::detail
