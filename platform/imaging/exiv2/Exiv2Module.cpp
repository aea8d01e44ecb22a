// The IPTC writer's exiv2 module (see Exiv2Module.h). Only the entry points below are exported.
#include "platform/imaging/exiv2/Exiv2Module.h"

#include <exiv2/exiv2.hpp>

#include <cstdlib>
#include <cstring>
#include <exception>

// C linkage keeps these names unmangled, and default visibility keeps them visible to a lookup by
// name, which is how the loader finds the module's entry points.
#define PIVORA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Returns a malloc'd copy so the caller can release it with pivora_exiv2_free; returns null if the
// allocation fails, and then *message stays null. text must not be null.
char* copyText(const char* text)
{
    const size_t size = std::strlen(text) + 1;
    char* out = static_cast<char*>(std::malloc(size));
    if (out)
        std::memcpy(out, text, size);
    return out;
}

} // namespace

PIVORA_EXPORT int pivora_exiv2_dataset_repeatable(uint16_t dataset, uint16_t record)
{
    try {
        return Exiv2::IptcDataSets::dataSetRepeatable(dataset, record) ? 1 : 0;
    } catch (...) {
        return 1;   // not in exiv2's table
    }
}

PIVORA_EXPORT int pivora_exiv2_build_irb(const unsigned char* ps, long psSize, const PivoraIptcDataset* sets,
                                         size_t count, unsigned char** irb, long* irbSize, size_t* failedAt,
                                         char** message)
{
    *irb = nullptr;
    *irbSize = 0;
    *failedAt = 0;
    *message = nullptr;
    try {
        Exiv2::IptcData iptc;
        // *failedAt is set before any check of dataset i, so an early return or a throw from exiv2
        // points at the dataset being handled.
        for (size_t i = 0; i < count; ++i) {
            const PivoraIptcDataset& b = sets[i];
            *failedAt = i;
            // Checked before the uint16_t casts below, which would turn a negative record or
            // number into a large one instead of refusing it.
            if (b.record < 0 || b.record > 255 || b.dataset < 0 || b.dataset > 255)
                return PIVORA_EXIV2_OUT_OF_RANGE;
            // Every dataset as the bytes it holds: exiv2's typed dates and numbers would refuse
            // or rewrite what the file stores.
            auto value = Exiv2::Value::create(Exiv2::string);
            value->read(reinterpret_cast<const Exiv2::byte*>(b.bytes), b.size, Exiv2::bigEndian);
            // exiv2's add returns nonzero when a dataset that may not repeat is already present,
            // so a second copy is refused here rather than silently kept.
            if (iptc.add(Exiv2::IptcKey(uint16_t(b.dataset), uint16_t(b.record)), value.get()) != 0)
                return PIVORA_EXIV2_GIVEN_TWICE;
        }
        // A result of size zero leaves *irb null and *irbSize 0, which the header documents as
        // empty data.
        const Exiv2::DataBuf built = Exiv2::Photoshop::setIptcIrb(ps, psSize, iptc);
        if (built.size_ > 0) {
            *irb = static_cast<unsigned char*>(std::malloc(size_t(built.size_)));
            // Thrown so the std::exception handler below reports it as PIVORA_EXIV2_FAILED with a
            // message.
            if (!*irb)
                throw std::bad_alloc();
            std::memcpy(*irb, built.pData_, size_t(built.size_));
            *irbSize = built.size_;
        }
        return PIVORA_EXIV2_OK;
    } catch (const Exiv2::AnyError& e) {
        *message = copyText(e.what());
        // Exiv2::AnyError derives from std::exception, so this handler must stay before the
        // generic one to keep its own status.
        return PIVORA_EXIV2_EXIV2_ERROR;
    } catch (const std::exception& e) {
        *message = copyText(e.what());
        return PIVORA_EXIV2_FAILED;
    } catch (...) {
        *message = copyText("unknown error");
        return PIVORA_EXIV2_FAILED;
    }
}

PIVORA_EXPORT void pivora_exiv2_free(void* p)
{
    // Matches the malloc in copyText and pivora_exiv2_build_irb. Freeing a null pointer does
    // nothing.
    std::free(p);
}
