#include "core/VuxIvGlobals.h"

#include "platform/office/DocumentConverter.h"

#include "core/VuxIvUtils.h"
#include "platform/registry/Registry.h"

#include <algorithm>

TShellFolderItem* CurrentFolder = nullptr;
bool SettingsLoaded = false;
TVersInfoFileTypes VersInfoFileTypes;

const std::array<const char*, 76> ViewableExtensions = {
    ".tif", ".tiff", ".fax", ".bw", ".rgb", ".rgba", ".sgi", ".cel", ".pic", ".tga", ".vst", ".icb", ".emf",
    ".vda", ".win", ".pcx", ".pcc", ".pcd", ".ppm", ".pgm", ".pbm", ".cut", ".pal", ".gif", ".rla", ".rpf",
    ".bmp", ".rle", ".dib", ".psd", ".pdd", ".psp", ".png", ".jpg", ".jpeg", ".jpe", ".jfif", ".jif", ".ico",
    ".mpg", ".avi", ".wmv", ".asf", ".asx", ".wm", ".wmx", ".wmp", ".wma", ".wax", ".wmf", ".wvx", ".wav",
    ".mpeg", ".mpe", ".m1v", ".mp2", ".mpv2", ".mp2v", ".mpa", ".mp3", ".m3u", ".mid", ".midi", ".rmi", ".ivf",
    ".aif", ".aifc", ".aiff", ".pix", ".cur", ".jp2", ".j2k", ".jpc", ".ram", ".rm", ".asf",
};

const std::array<const char*, 31> MediaExtensions = {
    ".mpg", ".avi", ".wmv", ".asf", ".asx", ".wm", ".wmx", ".wmp", ".wma", ".wax", ".wvx", ".wav", ".mpeg", ".mpe",
    ".m1v", ".mp2", ".mpv2", ".mp2v", ".mpa", ".mp3", ".m3u", ".mid", ".midi", ".rmi", ".ivf", ".aif", ".aifc",
    ".aiff", ".ram", ".rm", ".asf",
};

namespace {

template <size_t N>
bool inTable(const std::array<const char*, N>& table, const QString& ext)
{
    return !ext.isEmpty() && std::any_of(table.begin(), table.end(), [&](const char* e) {
        return ext.compare(QLatin1String(e), Qt::CaseInsensitive) == 0;
    });
}

} // namespace

bool IsMediaFileExtension(const QString& Ext)
{
    return inTable(MediaExtensions, Ext);
}

bool IsPictureFileExtension(const QString& Ext)
{
    return inTable(ViewableExtensions, Ext) && !inTable(MediaExtensions, Ext);
}

QString ReadInstallPathOrError(QString& Error)
{
    Error.clear();
    try {
        plat::Registry reg;
        if (!reg.openKeyReadOnly(QStringLiteral("\\SOFTWARE\\Pivora")))
            return {};
        // A value of another type counts as missing: the program is then not installed correctly.
        return reg.stringValue(QStringLiteral("Path")).value_or(QString());
    } catch (const plat::RegistryError& e) {
        Error = e.message();
        return {};
    } catch (const std::exception& e) {
        Error = QString::fromLocal8Bit(e.what());
        return {};
    }
}

QString ReadInstallPath()
{
    // A damaged registry file is reported by whoever writes settings; here it means "not installed".
    QString ignored;
    return ReadInstallPathOrError(ignored);
}

void FillVersInfoFileTypes()
{
    // The programs that show each document type in the window: PDF pages are drawn by the viewer
    // itself; Word and Excel files need LibreOffice to turn them into PDF.
    VersInfoFileTypes.PdfCommand = QStringLiteral("builtin:pdf");
    VersInfoFileTypes.DocCommand = plat::DocumentConverter::program();
    VersInfoFileTypes.XlsCommand = VersInfoFileTypes.DocCommand;
    GetAcrobatVersionForExt(QStringLiteral(".pdf"), VersInfoFileTypes.AcrobatVersion);
}
