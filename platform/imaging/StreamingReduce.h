#pragma once
// Reduced decodes of very large PNG and TIFF files that never hold the whole picture: the file is
// read as it is decoded (libpng row by row, libtiff by strip, tile or scanline) and every row goes
// straight into a box filter, so the memory is a few source rows plus the reduced result, whatever
// the picture's size. Thumbnails of pictures far beyond the full-decode pixel limit are made so.
//
// The header's dimensions are still checked against DecodeLimits::maxSourcePixels, and every
// buffer (a strip, a row of tiles) against maxBytes: a small file declaring an absurd picture is
// refused, not decoded for minutes.
#include "platform/imaging/Picture.h"

#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>

namespace plat {

struct StreamingReduceStats {
    bool declined = false;       // the target function declined the picture (image stays null)
    int64_t workingBytes = 0;    // the largest memory the decode held at once, result included
};

// Whether decodeReducedFile takes files of this format.
bool canStreamReduce(PictureFormat format);

// Decodes the first picture of a PNG or TIFF file reduced by the largest whole factor that still
// covers the size target(info) returns, for the header just read; an empty size declines (the
// result then has the header in info, no image and no error). The result is RGB32, or
// ARGB32_Premultiplied for pictures with alpha; each of its pixels is the mean of its box.
// A damaged file keeps the rows read before the damage (partial).
Picture decodeReducedFile(const QString& path, const std::function<QSize(const PictureInfo&)>& target,
                          const DecodeLimits& limits, StreamingReduceStats* stats = nullptr);

} // namespace plat
