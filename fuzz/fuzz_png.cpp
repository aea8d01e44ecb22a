// libFuzzer target: the PNG reader on arbitrary bytes. Its own image-data path and libpng's rows
// must agree on every picture both decode whole.
#include "fuzz/FuzzPicture.h"
#include "platform/imaging/ReaderSupport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzPicture(data, size, plat::PictureFormat::Png);
    const plat::detail::Bytes bytes(data, size);
    const plat::Picture own = plat::detail::readPngWith(bytes, fuzzOptions(), false, false);
    const plat::Picture libpng = plat::detail::readPngWith(bytes, fuzzOptions(), false, true);
    if (own.ok() && libpng.ok() && !own.partial && !libpng.partial && own.image != libpng.image)
        std::abort();
    return 0;
}
