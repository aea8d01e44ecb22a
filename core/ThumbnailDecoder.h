#pragma once
// Thumbnails of picture files: decode reduced, fit into the list's box, draw over its background.
//
// Every routine here owns the images it works on and calls only readers without state
// (LoadPicture, decodePicture, GetGraphicType), so any number of threads may make
// thumbnails at once while the user-interface thread reads the same files.
#include "core/ThumbnailByteBudget.h"
#include "platform/imaging/Bitmap.h"
#include "platform/imaging/Picture.h"

#include <QImage>
#include <QRgb>
#include <QSize>
#include <QString>

// The fitted size of a picture of PictureWidth x PictureHeight in a box of MaxWidth x MaxHeight:
// a picture larger than the box in either direction (or any picture when Enlarge is on) is scaled
// to the box's height, then to its width when still too wide, keeping its proportions (integer
// division rounding down); a smaller one keeps its size. A side of 1 pixel or less becomes 2.
// An empty picture or box gives an empty size.
QSize FitThumbnailSize(int PictureWidth, int PictureHeight, int MaxWidth, int MaxHeight, bool Enlarge);

// Decodes FileName reduced through the picture service's one chain (LoadPicture: upright by its
// EXIF orientation) and draws it, fitted by FitThumbnailSize, into Thumbnail (which becomes RGB32
// of the fitted size, filled with BackgroundColor under a picture with transparency).
// Width and Height receive the picture's full upright size from its header (0 when unknown). Smooth picks
// area-averaged scaling over nearest-pixel scaling. Centre is accepted for the callers' sake and
// has no effect: the thumbnail always has the fitted size and the view centres it in its cell.
// True when a thumbnail was drawn; a missing Thumbnail gives false at once. Never throws.
// Large PNG and TIFF pictures are reduced while they are read, so their size does not matter.
// With a Budget, the memory the decode needs is reserved there first (the call may wait for it).
// TypeCode, when given, receives the file's GetGraphicType code from the bytes the decode read.
bool CreateThumbnailBitmap(const QString& FileName, QImage* Thumbnail, int MaxWidth, int MaxHeight,
                           bool Centre, QRgb BackgroundColor, bool Enlarge, bool Smooth,
                           int& Width, int& Height, TThumbnailByteBudget* Budget = nullptr,
                           uint8_t* TypeCode = nullptr);

// The fallback decoder by picture-type code (GetGraphicType): full-size decodes under the thumbnail
// limits, one attempt per file (a JPEG starting with its quantisation table in LoadJPEG's forced
// format: 8-bit grey or 24-bit colour). Output keeps what it held when every way fails. Never throws.
void DecodeThumbnailSource(plat::Bitmap* Output, const QString& FileName);

// The generic loader: by content, then by the format the extension names, then the picture
// container's last-resort loader. Picture ends empty when nothing reads the file; errors of the
// last-resort loader (EInvalidGraphic) are passed on.
void LoadPictureByExtension(const QString& FileName, plat::Bitmap* Picture);

// The limits one thumbnail decode runs under (larger PNG and TIFF pictures are reduced while read);
// what the decodes of all workers hold together is bounded by the pool's byte budget.
plat::DecodeLimits ThumbnailDecodeLimits();
