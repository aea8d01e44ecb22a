// libFuzzer target: the icon and cursor reader on arbitrary bytes, and one entry's block alone
// (what the icon list decodes for each directory entry).
#include "fuzz/FuzzPicture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzPicture(data, size, plat::PictureFormat::Ico);
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    plat::decodeIconImage(bytes, fuzzOptions().limits);
    return 0;
}
