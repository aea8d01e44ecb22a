#pragma once
// Text-to-integer conversion as the program's edit boxes need it, with the error text below.
//
// strToInt accepts leading blanks, an optional sign, then decimal digits, or "$"/"0x" and hex
// digits; anything else, an empty text or a value outside 32 bits raises ConvertError with
// "'<text>' is not a valid integer value".
#include <QString>

#include <cstdint>
#include <stdexcept>

namespace plat {

class ConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

int32_t strToInt(const QString& text);

} // namespace plat
