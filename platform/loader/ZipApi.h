#pragma once
// libzip, loaded when it is first needed (LibraryApi.h): the zip archives the program writes and
// unpacks, and the office documents it recognises. Its headers are used as they are; only its
// functions are called through this table.
#include "platform/loader/LibraryApi.h"

#include <zip.h>

namespace plat {

#define PIVORA_ZIP_ENTRIES(X)                                                                          \
    X(zip_close) X(zip_discard) X(zip_error_fini) X(zip_error_init) X(zip_error_init_with_code)       \
    X(zip_error_set) X(zip_error_strerror) X(zip_error_to_data) X(zip_fclose) X(zip_file_add)         \
    X(zip_file_get_external_attributes) X(zip_file_strerror) X(zip_fopen_index) X(zip_fread)          \
    X(zip_get_name) X(zip_get_num_entries) X(zip_name_locate) X(zip_open) X(zip_open_from_source)     \
    X(zip_set_file_compression) X(zip_source_buffer_create) X(zip_source_free) X(zip_source_function) \
    X(zip_source_make_command_bitmap) X(zip_stat_index) X(zip_stat_init) X(zip_strerror)

// error: "libzip is not available: <the loader's reason>" when an entry is missing (all are null
// then). The library is loaded on the first call, from any thread.
PIVORA_LIBRARY_TABLE(ZipApi, zipApi, PIVORA_ZIP_ENTRIES)

} // namespace plat
