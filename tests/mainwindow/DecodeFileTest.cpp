// What the status bar shows after a picture was decoded, on files made in the test and decoded by
// the picture service: a picture that only the readers' last resort takes (PNG, PCX, Targa) shows its
// size in panels 1 and 2; a picture of a dedicated reader (JPEG, GIF, BMP, icon), a media file and a
// failed decode leave both panels alone.
#include "core/PictureService.h"
#include "mainwindow/DecodeFile.h"
#include "tests/support/PictureFixtures.h"
#include "tests/support/Sandbox.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace testsupport;

class RecordedPanels final : public IStatusTexts {
public:
    void SetStatusText(TStatusPanel Panel, const QString& Text) override { texts[Panel] = Text; }
    std::map<TStatusPanel, QString> texts;
};

} // namespace

TEST_F(SandboxTest, DecodedPicturesOfTheLastResortShowTheirSizeInPanelsOneAndTwo)
{
    const QImage colour = makeTestImage(40, 30);
    const struct {
        const char* name;
        QByteArray data;
        bool shown;
    } cases[] = {
        {"plain.png", makePng(colour), true},
        {"plain.pcx", makePcx(colour, 24), true},
        {"plain.tga", makeTga(colour, 24), true},   // no signature: read by its extension
        {"jfif.jpg", makeJpeg(colour), false},
        {"exif.jpg", makeJpeg(colour, {.marker = JpegMarker::Exif}), false},
        {"quant.jpg", makeJpeg(colour, {.marker = JpegMarker::QuantFirst}), false},
        {"frames.gif", makeGif(40, 30, {{makeIndexedImage(40, 30, 16), QPoint(0, 0), 10}}), false},
        {"bitmap.bmp", makeBmp(colour, 24), false},
        {"icons.ico", makeIco({{colour.copy(0, 0, 16, 16), 32}}), false},
        {"garbage.pcx", QByteArray("this is not a picture at all, only text"), false},
        {"clip.avi", makePng(colour), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = sandbox.writeFile(QStringLiteral("pictures/") + c.name, c.data);
        TPictureRequest request;
        request.Path = path;
        request.Target = QSize(20, 20);   // reduced, as the slide show asks: the whole size is shown
        const TPictureResult result = LoadPicture(request);
        RecordedPanels panels;
        ShowDecodedPictureSize(panels, result.TypeCode, path, result.FullSize);
        if (!c.shown) {
            EXPECT_TRUE(panels.texts.empty());
            continue;
        }
        ASSERT_TRUE(result.Ok());
        EXPECT_EQ(panels.texts[TStatusPanel::ImageSize], "40 x 30");
        EXPECT_EQ(panels.texts[TStatusPanel::Zoom], "Zoom 40 x 30");
    }
}

TEST(DecodeFile, SizeCaptionsAndMediaExtensions)
{
    EXPECT_EQ(PictureSizeCaption(QSize(640, 480)), "640 x 480");
    EXPECT_EQ(PictureZoomCaption(QSize(640, 480)), "Zoom 640 x 480");
    for (const char* e : {".avi", ".AVI", ".Mp3", ".wmv", ".mpeg"})
        EXPECT_TRUE(IsMediaFileExtension(e)) << e;
    for (const char* e : {"", ".", ".jpg", "avi", "/x/clip.avi"})
        EXPECT_FALSE(IsMediaFileExtension(e)) << e;
}
