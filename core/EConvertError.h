#pragma once
// The class library's conversion error and its text-to-integer routine: what a number box with
// letters in it raises ("'%s' is not a valid integer value").
#include <QString>

#include <cstdint>
#include <stdexcept>

class EConvertError : public std::runtime_error {
public:
    explicit EConvertError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Decimal with an optional sign (leading blanks allowed), or hexadecimal after "$" or "0x";
// it must fit 32 bits. Anything else raises EConvertError.
int32_t StrToInt(const QString& S);
