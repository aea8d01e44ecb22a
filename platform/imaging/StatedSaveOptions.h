#pragma once
// The writing parameters a picture file states about itself, as starting values for writing it
// (or pictures like it) again: a JPEG's quality (estimated from its luminance table) and whether
// it is progressive, a PNG's or GIF's interlacing, a TIFF's compression, whether a BMP has 32 bits
// a pixel, whether a Targa or PCX is run-length coded, and a JPEG 2000's rate (lossless when its
// wavelet is the reversible one, else its coded size as a share of the raw size).
//
// Only the file's own header is read (a bounded prefix of it; never a FIFO or a device). What the
// file does not state, and everything when it is not a picture, stays as in `base`.
#include "platform/imaging/PictureWriter.h"

#include <QString>

namespace plat {

SaveOptions statedSaveOptions(const QString& path, SaveOptions base);

} // namespace plat
