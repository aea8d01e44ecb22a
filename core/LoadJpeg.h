#pragma once
// JPEG files into 8-bit grey or 24-bit blue-green-red bitmaps, at full size or reduced.
#include "platform/imaging/Bitmap.h"

#include <QString>

// Gives the bitmap the 256-entry grey ramp (entry i = i, i, i) and marks it modified.
void SetGrayPalette(plat::Bitmap* Bitmap);

// Decodes FileName into Bitmap. Scale: 0 full size, 1 one half, 2 one quarter, 3 one eighth
// (sizes round up); other values full size. Without Force the bitmap keeps its pixel format
// (8-bit: grey, 24-bit: colour; any other format gives false); with Force it becomes 8-bit for a
// one-channel JPEG and 24-bit for a three-channel one. Four-channel (CMYK) JPEGs give false.
// False leaves the bitmap as it was when the header could not be read or was refused, and empty
// when the decode failed later. A damaged or short file gives what libjpeg could decode.
bool LoadJPEG(plat::Bitmap* Bitmap, const QString& FileName, bool Force, int Scale);
