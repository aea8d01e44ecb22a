#include "mainwindow/Main.h"

#include "platform/imaging/Picture.h"
#include "platform/viewer/ImageView.h"

#include <QFileInfo>

void TfrmMain::DisplayFile(const QString& Path)
{
    FDisplayedFile = Path;
    setWindowTitle(QFileInfo(Path).fileName() + QStringLiteral(" - ") + QStringLiteral("  Pivora Version ") + FVersion);
    const plat::Picture picture = plat::decodePicture(Path);
    FDst->setImage(picture.image);
    FImageSizeText = QStringLiteral("%1 x %2").arg(picture.image.width()).arg(picture.image.height());
}
