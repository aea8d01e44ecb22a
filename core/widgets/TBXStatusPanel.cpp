#include "core/widgets/TBXStatusPanel.h"

#include "platform/themes/TBXTheme.h"

#include <QPainter>
#include <QStyle>

TTBXStatusPanel::TTBXStatusPanel(QWidget* parent)
    : QWidget(parent)
{
    ApplySize();
}

void TTBXStatusPanel::SetCaption(const QString& value)
{
    FCaption = value;
    setToolTip(FPathEllipsis ? value : QString());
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
    setFont(f);
    update();
}

void TTBXStatusPanel::SetPathEllipsis(bool value)
{
    FPathEllipsis = value;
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
    update();
}

void TTBXStatusPanel::ApplySize()
{
    if (FStretch) {
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    } else {
        setFixedWidth(FSize);
    }
    updateGeometry();
}

QSize TTBXStatusPanel::sizeHint() const
{
    return {FSize, fontMetrics().height() + 4};
}

void TTBXStatusPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The theme's margins inside a status bar panel.
    const TTBXTheme* theme = CurrentTBXThemeInstance();
    const QMargins m = theme ? theme->Margins(3) : QMargins();
    QRect r = rect().marginsRemoved(m).adjusted(2, 0, -1, 0);
    if (!FIcon.isNull()) {
        const int s = 16;
        FIcon.paint(&p, QRect(r.left(), r.top() + (r.height() - s) / 2, s, s));
        r.setLeft(r.left() + s + 3);
    }
    const QString text = FPathEllipsis ? fontMetrics().elidedText(FCaption, Qt::ElideMiddle, r.width()) : FCaption;
    p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
    p.setPen(palette().color(QPalette::Mid));
    p.drawLine(width() - 1, 2, width() - 1, height() - 3);
}
