#pragma once
// The picture-type code of a file, found from its first bytes (not its name).
//
// The codes are a finer view of plat::PictureFormat for the formats that have one: the three JPEG
// codes tell the first marker apart, the bitmap code also takes the OS/2 kinds (bitmap array,
// colour icon and pointer, icon, pointer) whose declared size matches the file's, and the GIF
// code finds the signature up to five bytes in. Every other format is gtUnknown here; the picture
// readers know it by plat::PictureFormat.
#include "platform/imaging/Picture.h"

#include <QString>

#include <cstdint>
#include <span>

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

// The code of a file whose first bytes (11 are enough) are Head and whose size is FileSize.
uint8_t GraphicTypeOf(std::span<const uint8_t> Head, int64_t FileSize);

// The picture format a code names (Unknown for gtUnknown and codes it does not know).
plat::PictureFormat GraphicTypeFormat(uint8_t Code);
