#include "usenet/CRC32.h"

#include <zlib.h>

uint32_t CRC32Buf(uint32_t crc, const void* bytes, std::size_t count)
{
    return static_cast<uint32_t>(crc32_z(crc, static_cast<const Bytef*>(bytes), count));
}

uint32_t CRC32Update(uint32_t crc, const void* bytes, std::size_t count)
{
    return ~CRC32Buf(~crc, bytes, count);
}
