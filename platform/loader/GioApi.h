#pragma once
// GIO, loaded when a file is first moved to the trash (LibraryApi.h).
#include "platform/loader/LibraryApi.h"

// GIO's headers name struct members "signals", which the toolkit's headers define as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace plat {

// The GIO functions the program calls (the GObject and GLib ones are reached through GIO).
#define PIVORA_GIO_ENTRIES(X) X(g_error_free) X(g_file_new_for_path) X(g_file_trash) X(g_object_unref)

PIVORA_LIBRARY_TABLE(GioApi, gioApi, PIVORA_GIO_ENTRIES)

} // namespace plat
