#pragma once
// An image list of file icons taken from the desktop's icon theme on demand (a desktop that names no
// theme with file-type icons gets them from the installed freedesktop default theme). A caller asks for the icon
// of a path and gets an index into this list; the first request for an icon adds it, later requests for
// any file with the same icon get the same index, so many files of a few types cost one icon each.
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QString>

#include <optional>

// TImageListEx: the indexed list of file-type icons that the file lists draw from.
class TImageListEx : public QObject {
    Q_OBJECT
public:
    // Flags and attributes keep their numeric values so that callers can pass them as they stand.
    static constexpr quint32 SHGFI_LARGEICON = 0x0;
    static constexpr quint32 SHGFI_SMALLICON = 0x1;
    static constexpr quint32 SHGFI_USEFILEATTRIBUTES = 0x10;   // describe by name and attributes only
    static constexpr quint32 SHGFI_ICON = 0x100;
    static constexpr quint32 SHGFI_SYSICONINDEX = 0x4000;
    static constexpr quint32 FILE_ATTRIBUTE_DIRECTORY = 0x10;

    explicit TImageListEx(QObject* owner = nullptr);

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    int Count() const { return int(FImages.size()); }
    QPixmap Image(int index) const;
    // Images the owner puts in before Loaded (the list's own images) come first.
    int Add(const QPixmap& image);
    // End of loading: indexes of file icons count from here.
    void Loaded();

    // Position of a shell icon among the icons this list added, plus the base count; -1 when absent.
    int FindSystemIndex(const QString& SysIndex) const;
    // Index of the icon of Path; -1 when no icon can be had (nothing is recorded then).
    int AddFileIcon(const QString& Path, quint32 Attributes, quint32 Flags);
    // The small icon of Path; -1 for an empty path.
    int IconIndexOf(const QString& Path);
    // The icon of files named like Name ("test.pdf"), found by its extension's type alone: no such
    // file needs to exist. Small (16) or large (32).
    int IconIndexOfName(const QString& Name, bool Large = false);

protected:
    // The shell's identity of the icon a path shows (same icon, same key); nullopt when there is none.
    virtual std::optional<QString> ShellIconKey(const QString& path, quint32 attributes, quint32 flags) const;
    // The icon itself, at the size the flags ask for; a null pixmap when there is none.
    virtual QPixmap ShellIcon(const QString& path, quint32 attributes, quint32 flags) const;

private:
    int FWidth = 16;
    int FHeight = 16;
    QList<QPixmap> FImages;
    QList<QString> FSystemIndexes;   // shell icon of each icon added, in the order added
    int FBaseCount = 0;
};
