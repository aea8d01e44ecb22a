#pragma once
// The IPTC writer's exiv2 module (libpivora_exiv2.so): the few calls into exiv2, in a library of
// their own that the program loads at the first IPTC use (loader/Exiv2Api.h), so that exiv2 and
// what it brings in are not loaded at every start. Plain C types only, and no exception crosses
// these calls: each is caught inside and given back as a status and a text.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One IIM dataset as stored: record, dataset number and its bytes.
struct PivoraIptcDataset {
    int record;
    int dataset;
    const char* bytes;
    long size;
};

enum PivoraExiv2Status {
    PIVORA_EXIV2_OK = 0,
    PIVORA_EXIV2_OUT_OF_RANGE = 1,   // the dataset at *failedAt has a record or number past 0..255
    PIVORA_EXIV2_GIVEN_TWICE = 2,    // the dataset at *failedAt may not repeat
    PIVORA_EXIV2_EXIV2_ERROR = 3,    // exiv2 refused the data: *message (UTF-8) says why
    PIVORA_EXIV2_FAILED = 4          // another fault (memory): *message, in the locale's encoding
};

// Whether a dataset may stand more than once (exiv2's table; unknown datasets may).
int pivora_exiv2_dataset_repeatable(uint16_t dataset, uint16_t record);

// Photoshop resource data `ps` with its IPTC resource replaced by `sets` (none removes it). On
// PIVORA_EXIV2_OK *irb holds the new data (null when it is empty) and *irbSize its size; otherwise
// *failedAt or *message tells what failed. *irb and *message are freed with pivora_exiv2_free.
int pivora_exiv2_build_irb(const unsigned char* ps, long psSize, const struct PivoraIptcDataset* sets,
                           size_t count, unsigned char** irb, long* irbSize, size_t* failedAt,
                           char** message);

void pivora_exiv2_free(void* p);

#ifdef __cplusplus
}
#endif
