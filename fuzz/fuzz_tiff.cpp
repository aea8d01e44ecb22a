// libFuzzer target: the TIFF reader on arbitrary bytes.
#include "fuzz/FuzzPicture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzPicture(data, size, plat::PictureFormat::Tiff);
    return 0;
}
