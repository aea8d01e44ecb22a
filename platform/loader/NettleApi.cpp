#include "platform/loader/NettleApi.h"

#include "platform/loader/SharedLibrary.h"

#include <stdexcept>

namespace plat {

namespace {

// The table of one library, or only its error when an entry is missing.
template <class Api>
Api loadTable(const char* soName, const char* what, bool (*resolveAll)(Api&, SharedLibrary&))
{
    static SharedLibrary library(soName);
    Api a;
    if (!resolveAll(a, library)) {
        a = Api();
        a.error = QStringLiteral("%1 is not available: %2").arg(QLatin1String(what), library.error());
    }
    return a;
}

#define PIVORA_NETTLE_ENTRY(name) all = library.resolve(a.name, #name) && all;

bool resolveNettle(NettleApi& a, SharedLibrary& library)
{
    bool all = true;
    PIVORA_NETTLE_ENTRIES(PIVORA_NETTLE_ENTRY)
    return all;
}

bool resolveHogweed(HogweedApi& a, SharedLibrary& library)
{
    bool all = true;
    PIVORA_HOGWEED_ENTRIES(PIVORA_NETTLE_ENTRY)
    return all;
}

#undef PIVORA_NETTLE_ENTRY

} // namespace

const NettleApi& nettleApi()
{
    static const NettleApi api = loadTable<NettleApi>(PIVORA_NETTLE_SONAME, "nettle", resolveNettle);
    return api;
}

const HogweedApi& hogweedApi()
{
    static const HogweedApi api = loadTable<HogweedApi>(PIVORA_HOGWEED_SONAME, "hogweed", resolveHogweed);
    return api;
}

const NettleApi& requiredNettleApi()
{
    const NettleApi& api = nettleApi();
    if (!api.error.isEmpty())
        throw std::runtime_error(api.error.toStdString());
    return api;
}

} // namespace plat
