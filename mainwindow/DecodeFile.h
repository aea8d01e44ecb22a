#pragma once
// Picture files into plain bitmaps (QImage), without touching any viewer: the decoder of the slide show
// and the news preview. Both routines decode through the picture service's one chain (LoadPicture:
// the file opened once, upright by its EXIF orientation); the file's picture-type code (GetGraphicType)
// decides only what a failure means (LoadPictureFile's rules for every code without its own reader).
//
// Pixel formats of the result: colour pictures RGB32 (ARGB32 with alpha); a JPEG whose type code is
// gtJpegQuant keeps the 8/24-bit forms of the JPEG reader: Format_Grayscale8 for one channel (the
// 256-step grey ramp, what an 8-bit bitmap with the grey palette holds, without a table to carry
// along) and Format_BGR888 for three. Grey pictures of the other routes are Format_Grayscale8 too.
//
// Nothing here reads or writes the main window: the picture size reaches the status bar only through
// the report the caller passes (the display path passes one, the slide show and the news preview
// none), and GIFs are decoded locally, so decoding a slide never replaces the animation of the
// "Animated Gifs" page. Every call keeps its state to itself; only the busy cursor is UI-thread state
// (it is set on the UI thread only).
#include "core/VuxIvGlobals.h"   // IsMediaFileExtension
#include "platform/imaging/Picture.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

// Receives the size of a picture that LoadPictureFile loaded.
using TPictureSizeReport = std::function<void(const QSize& Size)>;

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

// Decodes FileName into Bitmap by its picture-type code. True when Bitmap now holds the picture (an
// independent copy; a damaged file gives what could be decoded). False leaves Bitmap as it was: a
// media file, a file no reader takes, or a reader's error. A picture that LoadPictureFile recognises
// by its contents but cannot decode throws EInvalidGraphic with the reader's message (the display shows
// it in the default error box).
bool DecodeFileToBitmap(QImage& Bitmap, const QString& FileName, const TPictureSizeReport& Report = {});

// Any picture format the picture readers know: by contents first, then by the file's extension, then
// the picture container's last fallback. True when Picture holds it; Report then gets its size. A
// format recognised by contents whose data cannot be decoded throws EInvalidGraphic; every failure of
// the extension route is swallowed (false, Picture and the report untouched).
bool LoadPictureFile(const QString& FileName, QImage& Picture, const TPictureSizeReport& Report = {});
