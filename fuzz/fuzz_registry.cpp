// The registry file parser on arbitrary bytes: it must refuse or accept without crashing, and a
// file it accepts must come back unchanged through its own text form.
#include "platform/registry/Hive.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const plat::Hive hive = plat::Hive::parse(bytes);
        const QByteArray text = hive.serialize();
        if (plat::Hive::parse(text).serialize() != text)
            std::abort();
    } catch (const plat::HiveFormatError&) {
    }
    return 0;
}
