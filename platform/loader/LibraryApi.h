#pragma once
// The table of entry points of a library that the program loads when first needed
// (SharedLibrary.h): one member a function, of that function's own type and under its own name,
// so that a call reads as the library's (tiffApi().TIFFClose(tif)).
//
//   #define PIVORA_TIFF_ENTRIES(X) X(TIFFClientOpenExt) X(TIFFClose)
//   PIVORA_LIBRARY_TABLE(TiffApi, tiffApi, PIVORA_TIFF_ENTRIES)                         // header
//   PIVORA_LIBRARY_API(TiffApi, tiffApi, "libtiff", "libtiff.so.6", PIVORA_TIFF_ENTRIES)  // source
//
// A variadic function (TIFFGetField) is an entry like any other: it is called through its pointer
// with the same arguments.
#include "platform/loader/SharedLibrary.h"

#include <QString>

#define PIVORA_LIBRARY_ENTRY(name) decltype(&::name) name = nullptr;
#define PIVORA_LIBRARY_RESOLVE(name) all = library.resolve(a.name, #name) && all;

// Declares struct Api, an entry for each of ENTRIES and error (why the library is not there; empty
// when every entry is), and `const Api& accessor()`, which gives the one table.
#define PIVORA_LIBRARY_TABLE(Api, accessor, ENTRIES)                                                \
    struct Api {                                                                                    \
        ENTRIES(PIVORA_LIBRARY_ENTRY)                                                               \
        QString error;                                                                              \
    };                                                                                              \
    const Api& accessor();

// Defines accessor: the table, built on the first call (safe from any thread), with every entry;
// or, when the library or one of its entries is missing, with none and error set to
// "<what> is not available: <the loader's reason>" for the operation that wanted it.
#define PIVORA_LIBRARY_API(Api, accessor, what, soName, ENTRIES)                                    \
    const Api& accessor()                                                                           \
    {                                                                                               \
        static const Api api = [] {                                                                 \
            static ::plat::SharedLibrary library(soName);                                           \
            Api a;                                                                                  \
            bool all = true;                                                                        \
            ENTRIES(PIVORA_LIBRARY_RESOLVE)                                                         \
            if (all)                                                                                \
                return a;                                                                           \
            Api none;                                                                               \
            none.error = QStringLiteral(what " is not available: %1").arg(library.error());         \
            return none;                                                                            \
        }();                                                                                        \
        return api;                                                                                 \
    }
