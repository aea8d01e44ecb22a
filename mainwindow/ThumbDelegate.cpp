/*
 * Draws the thumbnail list's items. In the thumbnails style, PaintCell lays out each cell with the
 * static geometry helpers. CellSize, BoxRect and NameRect share kPad, kGap and the border width,
 * so sizeHint and painting agree on where the box and the name stand. In the other styles, paint
 * adds the highlight colour, the hot-track tint and the detail table's grid lines around the base
 * delegate's drawing. initStyleOption applies hot tracking for both paths.
 */
#include "mainwindow/ThumbDelegate.h"

#include "mainwindow/ThumbModel.h"

#include <QApplication>
#include <QIcon>
#include <QListView>
#include <QPainter>
#include <QTreeView>
#include <qdrawutil.h>

#include <algorithm>

namespace {

// Room around the box (the selection frame is drawn in it) and between the box and the name.
constexpr int kPad = 2;
// The one-pixel gap sits between the box's bottom and the name's top.
constexpr int kGap = 1;
// The small type icon drawn in the thumbnail's bottom-left corner is 16 pixels square.
constexpr int kSmallIcon = 16;
// The type icon shown when there is no thumbnail is drawn at most 32 pixels square, and smaller
// when the inner box is smaller.
constexpr int kTypeIcon = 32;

// These values are the integers stored in TThumbLook::Border, so the look's default of 6 is
// bEtched.
enum TBorder { bNone, bRaised, bDoubleRaised, bSunken, bDoubleSunken, bBumped, bEtched, bFramed };

// The details line uses 85% of the name's font. With a point size, 10pt becomes 8.5pt. A
// pixel-sized font (point size not positive) is scaled in pixels with a floor of 8: 12px becomes
// 10px, and 5px becomes 8px.
QFont detailsFont(const QFont& font)
{
    QFont small = font;
    if (font.pointSizeF() > 0)
        small.setPointSizeF(font.pointSizeF() * 0.85);
    else
        small.setPixelSize(std::max(8, font.pixelSize() * 85 / 100));
    return small;
}

// An alpha of 48 out of 255 keeps the tint light enough that the highlight colour and the name
// stay visible beneath it.
QColor hotColour(const QPalette& palette)
{
    QColor c = palette.color(QPalette::Highlight);
    c.setAlpha(48);
    return c;
}

} // namespace

TThumbDelegate::TThumbDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

// Width in pixels of each border style, matching what PaintBorder draws; bNone and any unknown
// value take 0.
int TThumbDelegate::BorderWidth(int Border)
{
    switch (Border) {
    case bRaised:
    case bSunken:
    case bFramed:
        return 1;
    case bDoubleRaised:
    case bDoubleSunken:
    case bBumped:
    case bEtched:
        return 2;
    default:
        return 0;
    }
}

// For example, with an 85x85 thumbnail and the Etched border (2 pixels), the width is 85+4+4 = 93.
// The height is 2+85+4+1+2 = 94 plus the text: with a 16-pixel name line and a 14-pixel details
// line, that makes 124.
QSize TThumbDelegate::CellSize(const TThumbLook& Look, const QFont& Font)
{
    const int b = BorderWidth(Look.Border);
    const int text = QFontMetrics(Font).height() + (Look.Details ? QFontMetrics(detailsFont(Font)).height() : 0);
    return {Look.Thumb.width() + 2 * b + 2 * kPad, kPad + Look.Thumb.height() + 2 * b + kGap + text + kPad};
}

// The box is centred across the cell, kPad below its top. In the 93-wide cell above, it stands at
// left+2, top+2 and is 89x89.
QRect TThumbDelegate::BoxRect(const QRect& Cell, const TThumbLook& Look)
{
    const int b = BorderWidth(Look.Border);
    const QSize box = Look.Thumb + QSize(2 * b, 2 * b);
    return {Cell.left() + (Cell.width() - box.width()) / 2, Cell.top() + kPad, box.width(), box.height()};
}

QRect TThumbDelegate::NameRect(const QRect& Cell, const TThumbLook& Look, const QFont& Font)
{
    const QRect box = BoxRect(Cell, Look);
    // The name starts one pixel inside each side of the cell and kGap below the box. In the
    // example above, it is top+92 and 91 pixels wide.
    return {Cell.left() + 1, box.bottom() + 1 + kGap, Cell.width() - 2, QFontMetrics(Font).height()};
}

// Elides with the same font and width that PaintCell uses, so the text measured here is the text
// drawn.
QString TThumbDelegate::NameText(const QStyleOptionViewItem& Option, const QModelIndex& Index) const
{
    const QRect name = NameRect(Option.rect, FLook, Option.font);
    return QFontMetrics(Option.font).elidedText(Index.data(Qt::DisplayRole).toString(), Qt::ElideRight, name.width());
}

void TThumbDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // Without hot tracking, the mouse-over state is cleared, so the style draws no hover either.
    // With it, the hovered item's font is underlined and its text takes the highlight colour.
    if (!FLook.HotTrack) {
        option->state &= ~QStyle::State_MouseOver;
    } else if (option->state & QStyle::State_MouseOver) {
        option->font.setUnderline(true);
        option->palette.setColor(QPalette::Text, option->palette.color(QPalette::Highlight));
    }
}

QSize TThumbDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // In the thumbnails style, every cell has the same size, whatever the index.
    if (FThumbnails)
        return CellSize(FLook, option.font);
    // In the icon style every item takes its grid cell (the view measures one item for all).
    if (const auto* view = qobject_cast<const QListView*>(parent()))
        if (view->viewMode() == QListView::IconMode && view->gridSize().isValid())
            return view->gridSize() - QSize(4, 4);
    return QStyledItemDelegate::sizeHint(option, index);
}

void TThumbDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (FThumbnails) {
        PaintCell(painter, option, index);
        return;
    }
    const bool hot = FLook.HotTrack && (option.state & QStyle::State_MouseOver);
    // The extension's highlight colour is filled only in a list view, not in the detail table.
    if (qobject_cast<const QListView*>(parent())) {
        const QVariant colour = index.data(TThumbModel::HighlightColorRole);
        if (colour.isValid())
            painter->fillRect(option.rect, colour.value<QColor>());
    }
    if (hot)
        painter->fillRect(option.rect, hotColour(option.palette));
    QStyledItemDelegate::paint(painter, option, index);
    // Grid lines run along each cell's bottom and right edges in the palette's Mid colour, only in
    // a tree view.
    if (qobject_cast<const QTreeView*>(parent()) && (FLook.GridHorizontal || FLook.GridVertical)) {
        painter->save();
        painter->setPen(option.palette.color(QPalette::Mid));
        const QRect r = option.rect;
        if (FLook.GridHorizontal)
            painter->drawLine(r.bottomLeft(), r.bottomRight());
        if (FLook.GridVertical)
            painter->drawLine(r.topRight(), r.bottomRight());
        painter->restore();
    }
}

void TThumbDelegate::PaintCell(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    // Applies this delegate's hot-track changes to the copied option before any font or colour is
    // read.
    initStyleOption(&opt, index);
    const QRect cell = opt.rect;
    const QPalette& pal = opt.palette;
    const bool selected = opt.state & QStyle::State_Selected;
    const bool hot = FLook.HotTrack && (opt.state & QStyle::State_MouseOver);
    const QPalette::ColorGroup group = (opt.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;

    painter->save();
    // Clipping keeps the selection frame and the name from spilling into neighbouring cells.
    painter->setClipRect(cell);
    const QVariant colour = index.data(TThumbModel::HighlightColorRole);
    if (colour.isValid())
        painter->fillRect(cell, colour.value<QColor>());
    if (hot)
        painter->fillRect(cell, hotColour(pal));

    const QRect box = BoxRect(cell, FLook);
    const int b = BorderWidth(FLook.Border);
    const QRect inner = box.adjusted(b, b, -b, -b);
    const QImage thumb = index.data(TThumbModel::ThumbnailRole).value<QImage>();
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    if (!thumb.isNull()) {
        // The image is drawn in a rectangle no larger than the inner box in either dimension,
        // centred in it.
        QRect r(QPoint(0, 0), thumb.size().boundedTo(inner.size()));
        r.moveCenter(inner.center());
        painter->drawImage(r, thumb);
        if (FLook.SmallIcon && !icon.isNull())
            icon.paint(painter, QRect(inner.left() + 1, inner.bottom() - kSmallIcon, kSmallIcon, kSmallIcon));
    } else if (!icon.isNull()) {
        // No thumbnail (a document, a media file, a picture not read yet): the type's icon.
        const int s = std::min({kTypeIcon, inner.width(), inner.height()});
        QRect r(0, 0, s, s);
        r.moveCenter(inner.center());
        icon.paint(painter, r);
    }
    // The border is drawn after the picture so it lies on top of it.
    PaintBorder(painter, box, FLook.Border, pal);
    if (selected) {
        QPen pen(pal.color(group, QPalette::Highlight), 2);
        pen.setJoinStyle(Qt::MiterJoin);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // The 2-pixel selection frame lies one pixel outside the box, in the room kPad leaves.
        painter->drawRect(QRectF(box).adjusted(-1, -1, 1, 1));
    }

    const QRect nameRect = NameRect(cell, FLook, opt.font);
    const QString name = NameText(opt, index);
    painter->setFont(opt.font);
    if (selected) {
        // The highlight behind a selected name is the drawn text's width plus 4, centred on the
        // name rectangle and cut to the cell.
        QRect back(0, 0, QFontMetrics(opt.font).horizontalAdvance(name) + 4, nameRect.height());
        back.moveCenter(nameRect.center());
        painter->fillRect(back & cell, pal.color(group, QPalette::Highlight));
        painter->setPen(pal.color(group, QPalette::HighlightedText));
    } else {
        painter->setPen(pal.color(group, QPalette::Text));
    }
    painter->drawText(nameRect, Qt::AlignHCenter | Qt::AlignVCenter, name);

    if (FLook.Details) {
        const QFont small = detailsFont(opt.font);
        const QFontMetrics fm(small);
        // The details line sits directly under the name rectangle, within the height CellSize
        // reserved for it.
        const QRect details(nameRect.left(), nameRect.bottom() + 1, nameRect.width(), fm.height());
        painter->setFont(small);
        painter->setPen(pal.color(group, QPalette::PlaceholderText));
        painter->drawText(details, Qt::AlignHCenter | Qt::AlignVCenter,
                          fm.elidedText(index.data(TThumbModel::DetailsRole).toString(), Qt::ElideRight, details.width()));
    }
    painter->restore();
}

// The double styles draw one 2-pixel panel. Bumped and Etched instead draw two 1-pixel panels, the
// second one pixel inside the first. bNone and unknown values draw nothing.
void TThumbDelegate::PaintBorder(QPainter* painter, const QRect& Box, int Border, const QPalette& Palette)
{
    const QRect inside = Box.adjusted(1, 1, -1, -1);
    switch (Border) {
    case bRaised:
        qDrawShadePanel(painter, Box, Palette, false, 1, nullptr);
        break;
    case bDoubleRaised:
        qDrawWinPanel(painter, Box, Palette, false, nullptr);
        break;
    case bSunken:
        qDrawShadePanel(painter, Box, Palette, true, 1, nullptr);
        break;
    case bDoubleSunken:
        qDrawWinPanel(painter, Box, Palette, true, nullptr);
        break;
    case bBumped:   // raised outside, sunken inside
        qDrawShadePanel(painter, Box, Palette, false, 1, nullptr);
        qDrawShadePanel(painter, inside, Palette, true, 1, nullptr);
        break;
    case bEtched:   // sunken outside, raised inside
        qDrawShadePanel(painter, Box, Palette, true, 1, nullptr);
        qDrawShadePanel(painter, inside, Palette, false, 1, nullptr);
        break;
    case bFramed:
        qDrawPlainRect(painter, Box, Palette.color(QPalette::Dark), 1, nullptr);
        break;
    default:
        break;
    }
}
