#pragma once
// How the thumbnail list draws its items. In the thumbnails style every item is a cell of its own:
// the thumbnail (or, for a file without one, its type's icon) centred in a box with the chosen
// border, the type's small icon in the box's corner, the name below and, with details on, the
// picture's and the file's size under it; the cell is filled with its extension's highlight colour.
// The icon, list and detail styles draw the type's icon and the name as the views do, the detail
// table with grid lines when asked. With hot tracking the item under the mouse is lit and its name
// underlined; without it nothing follows the mouse.
#include <QSize>
#include <QStyledItemDelegate>

struct TThumbLook {
    QSize Thumb{85, 85};
    bool Details = true;      // picture and file size under the name
    bool SmallIcon = true;    // the type's small icon in the thumbnail's corner
    int Border = 6;           // None, Raised, DoubleRaised, Sunken, DoubleSunken, Bumped, Etched, Framed
    bool HotTrack = false;
    bool GridHorizontal = false;   // detail table
    bool GridVertical = false;
    bool operator==(const TThumbLook&) const = default;
};

class TThumbDelegate : public QStyledItemDelegate {
public:
    explicit TThumbDelegate(QObject* parent = nullptr);

    void SetLook(const TThumbLook& Look) { FLook = Look; }
    const TThumbLook& Look() const { return FLook; }
    // The thumbnails style (cells drawn here), else the view's own icon, list or table drawing.
    void SetThumbnails(bool On) { FThumbnails = On; }
    bool Thumbnails() const { return FThumbnails; }

    // A thumbnails cell for Look in Font; the thumbnail's box inside a cell; the border's width.
    static QSize CellSize(const TThumbLook& Look, const QFont& Font);
    static QRect BoxRect(const QRect& Cell, const TThumbLook& Look);
    static int BorderWidth(int Border);
    // Where the name stands in a thumbnails cell, and the name as it is drawn there (cut to fit
    // with "..." only when it is wider than the cell).
    static QRect NameRect(const QRect& Cell, const TThumbLook& Look, const QFont& Font);
    QString NameText(const QStyleOptionViewItem& Option, const QModelIndex& Index) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    void PaintCell(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    static void PaintBorder(QPainter* painter, const QRect& Box, int Border, const QPalette& Palette);

    TThumbLook FLook;
    bool FThumbnails = true;
};
