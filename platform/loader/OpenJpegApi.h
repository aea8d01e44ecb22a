/*
 * Declares the table of OpenJPEG entry points and its accessor; each entry takes the type of the
 * function of the same name from openjpeg.h, so a call through the table is checked against its
 * arguments as a direct call would be.
 */
#pragma once
// OpenJPEG, loaded when a JPEG 2000 picture is first read or written (LibraryApi.h).
#include "platform/loader/LibraryApi.h"

#include <openjpeg.h>

namespace plat {

// The OpenJPEG functions the program calls.
#define PIVORA_OPENJPEG_ENTRIES(X)                                                                  \
    X(opj_create_compress) X(opj_create_decompress) X(opj_decode) X(opj_destroy_codec)              \
    X(opj_destroy_cstr_info) X(opj_encode) X(opj_end_compress) X(opj_end_decompress)                \
    X(opj_get_cstr_info) X(opj_image_create) X(opj_image_destroy) X(opj_read_header)                \
    X(opj_set_decoded_resolution_factor) X(opj_set_default_decoder_parameters)                      \
    X(opj_set_default_encoder_parameters) X(opj_set_error_handler) X(opj_set_info_handler)          \
    X(opj_set_warning_handler) X(opj_setup_decoder) X(opj_setup_encoder) X(opj_start_compress)      \
    X(opj_stream_create) X(opj_stream_default_create) X(opj_stream_destroy)                         \
    X(opj_stream_set_read_function) X(opj_stream_set_seek_function) X(opj_stream_set_skip_function) \
    X(opj_stream_set_user_data) X(opj_stream_set_user_data_length) X(opj_stream_set_write_function)

// Gives struct OpenJpegApi, a null pointer per listed function plus error, and openJpegApi(); the
// source file's definition expands the same list, so an entry added above is resolved there too.
PIVORA_LIBRARY_TABLE(OpenJpegApi, openJpegApi, PIVORA_OPENJPEG_ENTRIES)

} // namespace plat
