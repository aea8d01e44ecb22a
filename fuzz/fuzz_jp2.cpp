// libFuzzer target: the JPEG 2000 reader (JP2 files and bare code streams) on arbitrary bytes.
#include "fuzz/FuzzPicture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzPicture(data, size, plat::PictureFormat::Jp2);
    return 0;
}
