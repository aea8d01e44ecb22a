#pragma once
// Picture files into plain bitmaps (QImage) through the picture readers, and what the status bar
// shows once a picture was decoded for the slide show or the news preview: the decoding itself is
// the picture service's (LoadPicture); the routines here only read its result.
#include "core/VuxIvGlobals.h"   // IsMediaFileExtension
#include "mainwindow/MainWindowHooks.h"
#include "platform/imaging/Picture.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>

// The status-bar texts of a loaded picture's size: panel 1 "w x h", panel 2 "Zoom w x h".
QString PictureSizeCaption(const QSize& Size);
QString PictureZoomCaption(const QSize& Size);

// The file name's extension with its dot (".jpg"), "" when it has none.
QString FileExtension(const QString& FileName);

// The first picture (page, frame, icon image) of FileName through the picture readers into Bitmap.
// True when Bitmap now holds it; false leaves Bitmap as it was. Pages, when given, receives the
// file's page, frame or image count (also when the decode failed).
bool DecodePictureInto(QImage& Bitmap, const QString& FileName, const plat::DecodeOptions& Options = {},
                       int* Pages = nullptr);

// True for a picture that none of the dedicated readers (JPEG, GIF, BMP, icons) takes, by its
// picture-type code (GetGraphicType): a PNG, PCX, Targa, TIFF or one of the rare formats, read by the
// readers' last resort. Media files are never pictures.
bool ReadByLastResort(uint8_t TypeCode, const QString& FileName);

// After a picture was decoded (its type code and full size): for one read by the last resort, panel
// 1 reads "w x h" and panel 2 "Zoom w x h". Other pictures, and a decode that gave nothing (an
// invalid or empty size), leave the status bar as it is.
void ShowDecodedPictureSize(IStatusTexts& Status, uint8_t TypeCode, const QString& FileName, const QSize& Size);
