/*
 * Defines the nettle and hogweed tables, and a nettle accessor that turns a missing library into
 * an exception.
 */
#include "platform/loader/NettleApi.h"

#include <stdexcept>

namespace plat {

PIVORA_LIBRARY_API(NettleApi, nettleApi, "nettle", PIVORA_NETTLE_SONAME, PIVORA_NETTLE_ENTRIES)
PIVORA_LIBRARY_API(HogweedApi, hogweedApi, "hogweed", PIVORA_HOGWEED_SONAME, PIVORA_HOGWEED_ENTRIES)

const NettleApi& requiredNettleApi()
{
    const NettleApi& api = nettleApi();
    // A non-empty error means every entry is null.
    if (!api.error.isEmpty())
        throw std::runtime_error(api.error.toStdString());
    return api;
}

} // namespace plat
