#pragma once
// The picture-type code of a file, found from its first bytes (not its name).
#include <QString>

#include <cstdint>

constexpr uint8_t gtUnknown = 1;    // not recognised, or unreadable
constexpr uint8_t gtJpegJfif = 8;   // FF D8 FF E0
constexpr uint8_t gtJpegQuant = 9;  // FF D8 FF DB
constexpr uint8_t gtJpegExif = 10;  // FF D8 FF E1
constexpr uint8_t gtGif = 11;
constexpr uint8_t gtBitmap = 12;    // Windows bitmap and the OS/2 bitmap, icon and pointer kinds
constexpr uint8_t gtIcon = 13;

// Never throws. Each call opens the file on its own (read only, regular files only, without
// blocking), so any thread may call it at the same time as another.
uint8_t GetGraphicType(const QString& FileName);
