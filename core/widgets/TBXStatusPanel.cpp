/*
 * Paints a status bar cell's icon, caption and right-hand divider itself, and keeps its width
 * rules in ApplySize, which the constructor, the setters that change width and every font or style
 * change run. Widths come from FitWidth: the theme's panel margins plus a text inset of 2 pixels
 * left and 1 right, the 16-pixel icon with its 3-pixel gap, and the caption. A fixed panel is held
 * at the larger of its set size and that fit, a path panel may shrink down to its ellipsis, and a
 * stretching panel expands from zero.
 */
#include "core/widgets/TBXStatusPanel.h"

#include "platform/themes/TBXTheme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kIconSize = 16;
constexpr int kIconGap = 3;
} // namespace

TTBXStatusPanel::TTBXStatusPanel(QWidget* parent)
    : QWidget(parent)
{
    ApplySize();
}

void TTBXStatusPanel::SetCaption(const QString& value)
{
    FCaption = value;
    // The tooltip carries the whole caption only where the painted text may be shortened.
    setToolTip(FPathEllipsis ? value : QString());
    ApplySize();
    update();
}

void TTBXStatusPanel::SetSize(int value)
{
    FSize = value;
    ApplySize();
}

void TTBXStatusPanel::SetBold(bool value)
{
    FBold = value;
    QFont f = font();
    f.setBold(value);
    setFont(f);   // the font change sizes the panel again
    update();
}

void TTBXStatusPanel::SetPathEllipsis(bool value)
{
    FPathEllipsis = value;
    ApplySize();
    update();
}

void TTBXStatusPanel::SetStretch(bool value)
{
    FStretch = value;
    ApplySize();
}

void TTBXStatusPanel::SetIcon(const QIcon& icon)
{
    FIcon = icon;
    ApplySize();
    update();
}

QMargins TTBXStatusPanel::Inset() const
{
    // The theme's margins inside a status bar panel, and the text's own inset within them.
    const TTBXTheme* theme = CurrentTBXThemeInstance();
    // With no current theme only the text inset remains.
    return (theme ? theme->Margins(3) : QMargins()) + QMargins(2, 0, 1, 0);
}

QRect TTBXStatusPanel::TextRect() const
{
    QRect r = rect().marginsRemoved(Inset());
    if (!FIcon.isNull())
        r.setLeft(r.left() + kIconSize + kIconGap);
    return r;
}

int TTBXStatusPanel::FitWidth() const
{
    const QMargins m = Inset();
    // The larger of the whole-pixel advance and the rounded-up fractional one, so a caption
    // measuring 40.3 pixels gets 41 and is never cut by a pixel.
    const int text = std::max(fontMetrics().horizontalAdvance(FCaption),
                              int(std::ceil(QFontMetricsF(font()).horizontalAdvance(FCaption))));
    return m.left() + m.right() + (FIcon.isNull() ? 0 : kIconSize + kIconGap) + text;
}

void TTBXStatusPanel::ApplySize()
{
    if (FStretch) {
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    } else if (FPathEllipsis) {
        // Shortened in the middle when the bar has no room for the whole path.
        setMinimumWidth(minimumSizeHint().width());
        setMaximumWidth(std::max(FSize, FitWidth()));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    } else {
        // Minimum and maximum both equal this width, so the bar can neither shrink nor widen the
        // panel.
        setFixedWidth(std::max(FSize, FitWidth()));
    }
    updateGeometry();
}

QSize TTBXStatusPanel::sizeHint() const
{
    // The stretching panel asks for nothing: it takes what the others leave.
    return {FStretch ? 0 : std::max(FSize, FitWidth()), fontMetrics().height() + 4};
}

QSize TTBXStatusPanel::minimumSizeHint() const
{
    // One text line plus 4 pixels, whatever the kind.
    const int h = fontMetrics().height() + 4;
    if (FStretch)
        return {0, h};
    if (!FPathEllipsis)
        return {std::max(FSize, FitWidth()), h};
    const QMargins m = Inset();
    const int ellipsis = fontMetrics().horizontalAdvance(QChar(0x2026));
    // With margins of 5 pixels in all, no icon and an ellipsis 8 pixels wide this gives 13, unless
    // the whole caption fits in less.
    return {std::min(std::max(FSize, FitWidth()), m.left() + m.right() + (FIcon.isNull() ? 0 : kIconSize + kIconGap) + ellipsis), h};
}

void TTBXStatusPanel::changeEvent(QEvent* event)
{
    // Another font or theme: other margins, other text widths.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        ApplySize();
    QWidget::changeEvent(event);
}

void TTBXStatusPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = TextRect();
    if (!FIcon.isNull()) {
        const QRect all = rect().marginsRemoved(Inset());
        FIcon.paint(&p, QRect(all.left(), all.top() + (all.height() - kIconSize) / 2, kIconSize, kIconSize));
    }
    // Middle elision keeps the start and end of a long path within the text rectangle.
    const QString text = FPathEllipsis ? fontMetrics().elidedText(FCaption, Qt::ElideMiddle, r.width()) : FCaption;
    p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
    p.setPen(palette().color(QPalette::Mid));
    // The divider sits in the last pixel column, from 2 pixels below the top to 2 above the
    // bottom.
    p.drawLine(width() - 1, 2, width() - 1, height() - 3);
}
