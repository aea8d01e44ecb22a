#pragma once
// How a photo is to be turned for showing: the Orientation tag (1-8) of the EXIF block a camera
// writes into a JPEG file's APP1 segment. 1 is upright; 2-8 are the seven mirror and quarter-turn
// cases, counted as the EXIF standard counts them (6: the camera was turned clockwise, so the
// picture is turned 90 degrees clockwise to be upright).
#include <QByteArrayView>
#include <QImage>
#include <QSize>

namespace plat {

// The Orientation tag of a JPEG file's EXIF block, or 1 when there is none or it is damaged or
// out of range. Only the markers before the first scan are walked; no more than the one APP1
// segment (at most 64 KB) is handed to the EXIF parser.
int jpegExifOrientation(QByteArrayView jpeg);

// The resolution an EXIF block ("Exif\0\0" and its TIFF structure, an APP1 segment's payload)
// states in IFD0, in dots per inch; false when it states none or the block is damaged.
bool exifResolution(QByteArrayView exifPayload, int& dpiX, int& dpiY);

// True for the orientations that swap width and height (5-8).
bool orientationSwapsSides(int orientation);

// The size of a picture of `stored` size once turned.
QSize orientedSize(QSize stored, int orientation);

// The picture turned upright; orientation 1 and values outside 1-8 give it back as it is.
QImage applyOrientation(QImage image, int orientation);

} // namespace plat
