// The fallback reader (ImageMagick's coders for PSD, WMF, PCD, CUT and PIX). The first byte picks
// the format, so one target covers the five; the rest is the file.
#include "fuzz/FuzzPicture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const plat::PictureFormat formats[] = {plat::PictureFormat::Psd, plat::PictureFormat::Wmf,
                                                  plat::PictureFormat::Pcd, plat::PictureFormat::Cut,
                                                  plat::PictureFormat::Pix};
    fuzzPicture(data + 1, size - 1, formats[data[0] % 5]);
    return 0;
}
