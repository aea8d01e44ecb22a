#pragma once
// What a person checks on a screenshot of a dialog page, as a test can check it: every shown control
// lies inside its parent, and every caption (labels, buttons, check boxes, group titles) gets at
// least the room its text needs.
#include "core/widgets/Options.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QStackedWidget>
#include <QStringList>
#include <QWidget>

namespace layoutcheck {

inline QString describe(const QWidget* w)
{
    return QStringLiteral("%1 (%2) \"%3\"")
        .arg(w->objectName(), QString::fromLatin1(w->metaObject()->className()),
             qobject_cast<const QLabel*>(w) ? static_cast<const QLabel*>(w)->text()
             : qobject_cast<const QAbstractButton*>(w) ? static_cast<const QAbstractButton*>(w)->text()
             : qobject_cast<const QGroupBox*>(w) ? static_cast<const QGroupBox*>(w)->title() : QString());
}

// The controls of root that are cut off; empty when none is.
inline QStringList clippedControls(const QWidget* root)
{
    QStringList clipped;
    const auto children = root->findChildren<QWidget*>();
    for (const QWidget* w : children) {
        if (!w->isVisibleTo(root) || w->isWindow())
            continue;
        const QWidget* parent = w->parentWidget();
        if (!parent->rect().contains(w->geometry()))
            clipped << describe(w) + QStringLiteral(" outside its parent");
        const bool caption = qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w);
        const QSize need = qobject_cast<const QGroupBox*>(w) ? w->minimumSizeHint() : caption ? w->sizeHint() : QSize();
        if (need.isValid() && (w->width() < need.width() || w->height() < need.height()))
            clipped << describe(w) + QStringLiteral(" %1x%2 < %3x%4").arg(w->width()).arg(w->height()).arg(need.width()).arg(need.height());
    }
    return clipped;
}

// Shows the page and lets the layouts settle.
inline void showPage(TfrmOptions& dialog, TfrmOptions::TPage page)
{
    dialog.SetActivePage(page);
    dialog.show();
    dialog.adjustSize();
    QApplication::processEvents();
}

} // namespace layoutcheck
