/*
 * Keeps a row of toolbars over a horizontal gradient that is rendered into a pixmap the size of
 * the widget and drawn behind toolbars made transparent. A resize renders the pixmap again through
 * PaintDockBackground. paintEvent only copies the pixmap when its size matches the widget, so a
 * missing or outdated pixmap leaves the plain background. Toolbars are inserted ahead of a
 * trailing stretch, which packs them at the left in the order they were added.
 */
#include "mainwindow/GradientDock.h"

#include "core/VuxIvGlobals.h"
#include "mainwindow/Main.h"
#include "mainwindow/ShellGeometry.h"
#include "platform/themes/TBXTheme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPalette>
#include <QToolBar>

namespace {
// The stored colour $F3F8FA holds blue, green, red from the high byte down: red FA, green F8, blue F3.
const QColor kGradientLeft(0xFA, 0xF8, 0xF3);
} // namespace

TGradientDock::TGradientDock(QWidget* parent)
    : QWidget(parent)
    , FLayout(new QHBoxLayout(this))
{
    FLayout->setContentsMargins(2, 2, 2, 2);
    FLayout->setSpacing(2);
    // This stretch always stays last; AddToolbar inserts in front of it.
    FLayout->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TGradientDock::AddToolbar(QToolBar* toolbar)
{
    // The toolbars show the dock's background through them: the theme's background painter leaves
    // a transparent toolbar unfilled.
    toolbar->setProperty(kTBXTransparent, true);
    toolbar->setAttribute(Qt::WA_TranslucentBackground);
    // count() - 1 is the stretch's index. With two toolbars already added, count is 3, so the new
    // toolbar goes to index 2, ahead of the stretch.
    FLayout->insertWidget(FLayout->count() - 1, toolbar);
}

bool TGradientDock::GradientsWanted()
{
    // Before the main window exists, only the settings flag decides.
    return SettingsLoaded && (!frmMain || frmMain->GradientAvailable());
}

void TGradientDock::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The base handler runs first, so the size that gets rendered is the new one.
    PaintDockBackground(this);
}

void TGradientDock::paintEvent(QPaintEvent*)
{
    // A pixmap from an earlier size, or no pixmap when gradients are off, is never stretched; the
    // widget keeps its ordinary background instead.
    if (FBackground.isNull() || FBackground.size() != size())
        return;
    QPainter p(this);
    p.drawPixmap(0, 0, FBackground);
}

void PaintDockBackground(TGradientDock* Dock)
{
    if (!Dock || !TGradientDock::GradientsWanted() || Dock->width() <= 0 || Dock->height() <= 0)
        return;
    const QList<QToolBar*> bars = Dock->findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly);
    for (QToolBar* b : bars)
        b->setUpdatesEnabled(false);
    // The toolbars and the dock are held together so none of them repaints over a half-built
    // background.
    Dock->setUpdatesEnabled(false);

    QPixmap picture(Dock->size());
    picture.fill(Qt::transparent);
    {
        QPainter p(&picture);
        GradientFillRect(Dock->rect(), p, kGradientLeft, QApplication::palette().color(QPalette::Button));
    }
    // The painter's scope closed above, so painting into the pixmap is finished before it is
    // stored.
    Dock->FBackground = picture;

    for (QToolBar* b : bars) {
        b->setUpdatesEnabled(true);
        b->update();
    }
    Dock->setUpdatesEnabled(true);
    Dock->update();
}
