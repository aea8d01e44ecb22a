#pragma once
// The IPTC writer's exiv2 module (imaging/exiv2/Exiv2Module.h), loaded at the first IPTC use: exiv2
// and the libraries it brings in are not loaded at the program's start.
#include "platform/imaging/exiv2/Exiv2Module.h"

#include <QString>

namespace plat {

#define PIVORA_EXIV2_ENTRIES(X) X(dataset_repeatable) X(build_irb) X(free)

struct Exiv2Api {
#define PIVORA_EXIV2_ENTRY(name) decltype(&::pivora_exiv2_##name) name = nullptr;
    PIVORA_EXIV2_ENTRIES(PIVORA_EXIV2_ENTRY)
#undef PIVORA_EXIV2_ENTRY
    QString error;   // why the module is not there; empty when every entry is
};

// The module's entry points, all of them or none (and `error` says why); loaded once, from any thread.
const Exiv2Api& exiv2Api();

} // namespace plat
