#pragma once
// The picture container's last-resort loader, by picture-type code.
#include "platform/imaging/Bitmap.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <stdexcept>

// A picture file that could not be loaded into the graphic it was given to.
class EInvalidGraphic : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// TVuxPicture: one picture read by its type code into a bitmap, when no other reader took it.
class TVuxPicture {
public:
    // A new graphic loaded from FileName for the picture-type code GraphicType, or none. Only
    // code 2 (a plain bitmap file) gives one; GetGraphicType never produces 2, so in practice the
    // answer is none. A load error frees the new bitmap and throws EInvalidGraphic.
    std::unique_ptr<plat::Bitmap> MyLoadFromFile(const QString& FileName, uint8_t GraphicType);
};
