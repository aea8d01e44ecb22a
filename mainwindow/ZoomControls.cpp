#include "mainwindow/ZoomControls.h"

#include "core/widgets/Options.h"
#include "core/PivoraOptions.h"
#include "core/VuxIvGlobals.h"
#include "mainwindow/MainSettings.h"
#include "mainwindow/MainShell.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/graphics/Colour.h"
#include "platform/viewer/ImageView.h"

#include <QAbstractSlider>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace {

const QString kBestFit = QStringLiteral("Best fit in window");
// The box's initial text: unlike the item "  100%" it means "fit to the window" as well.
const QString kInitialScale = QStringLiteral("100%");

struct FilterName {
    const char* name;
    plat::Resampler resampler;
};
constexpr FilterName kFilters[] = {
    {"Linear", plat::Resampler::Linear}, {"Nearest", plat::Resampler::Nearest}, {"Spline", plat::Resampler::Spline},
    {"Lanczos", plat::Resampler::Lanczos}, {"Mitchell", plat::Resampler::Mitchell},
};

template <class T>
T* control(TMainShell* shell, const char* name)
{
    auto* c = qobject_cast<T*>(shell->Control(QString::fromLatin1(name)));
    if (!c)
        throw std::logic_error(std::string("the zoom toolbars have no control ") + name);
    return c;
}

} // namespace

TZoomControls::TZoomControls(IZoomControlsHost* Main)
    : QObject(Main->Window())
    , FMain(Main)
{
    setObjectName(QStringLiteral("ZoomControls"));
    TMainShell* shell = Main->Shell();
    FZoombar = control<QAbstractSlider>(shell, "Zoombar");
    FRotateBar = control<QAbstractSlider>(shell, "RotateBar");
    FScaleCombo = control<QComboBox>(shell, "ScaleCombo");
    FFilter = control<QComboBox>(shell, "cbFilter");

    DisplayFile = [Main](const QString& Path) { Main->DisplayFile(Path); };
    ColorDialog1 = [Main](const QColor& Initial) -> std::optional<QColor> {
        const QColor c = QColorDialog::getColor(Initial, Main->Window());
        return c.isValid() ? std::optional<QColor>(c) : std::nullopt;
    };

    const auto run = [this](void (TZoomControls::*handler)()) {
        return [this, handler] { plat::guarded([&] { (this->*handler)(); }); };
    };
    // A gauge runs its handler only when its position really changes (setValue clamps to the range).
    connect(FZoombar, &QAbstractSlider::valueChanged, this, run(&TZoomControls::ZoombarChange));
    connect(FRotateBar, &QAbstractSlider::valueChanged, this, run(&TZoomControls::RotateBarChange));
    // The boxes react to the user's choice and edits only: the text the handler writes back, and an
    // item chosen from code (the image commands show "Best fit in window" that way), run nothing.
    connect(FScaleCombo, &QComboBox::activated, this, run(&TZoomControls::ScaleComboChange));
    connect(FScaleCombo->lineEdit(), &QLineEdit::textEdited, this, run(&TZoomControls::ScaleComboChange));
    FScaleCombo->installEventFilter(this);
    FScaleCombo->lineEdit()->installEventFilter(this);
    connect(FFilter, &QComboBox::activated, this, run(&TZoomControls::cbFilterChange));

    const std::pair<const char*, void (TZoomControls::*)()> items[] = {
        {"btnZoomIn", &TZoomControls::btnZoomInClick},          {"mnuZoomIn", &TZoomControls::btnZoomInClick},
        {"btnZoomOut", &TZoomControls::btnZoomOutClick},        {"mnuZoomOut", &TZoomControls::btnZoomOutClick},
        {"btnRotateLeft", &TZoomControls::btnRotateLeftClick},  {"mnuRotateLeft", &TZoomControls::btnRotateLeftClick},
        {"btnRotateRight", &TZoomControls::btnRotateRightClick}, {"mnuRotateRight", &TZoomControls::btnRotateRightClick},
        {"btn90DegRight", &TZoomControls::btn90DegRightClick},  {"btnReload", &TZoomControls::btnReloadClick},
        {"btnLinear", &TZoomControls::btnLinearClick},          {"popBackgroundColor", &TZoomControls::Backgroundcolor1Click},
    };
    for (const auto& [item, handler] : items)
        shell->SetHandler(QString::fromLatin1(item), [this, handler = handler] { (this->*handler)(); });

    // "Background Color" is an item of the viewer's popup: the popup is the viewer's context menu,
    // unless its owner has given the viewer one already.
    plat::ImageView* view = Dst();
    if (view->contextMenuPolicy() == Qt::DefaultContextMenu) {
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this, [view, shell](const QPoint& Pos) {
            if (QMenu* popup = shell->Menu(QStringLiteral("popDisplay")))
                popup->popup(view->viewport()->mapToGlobal(Pos));   // a scroll area reports viewport points
        });
    }
}

plat::ImageView* TZoomControls::Dst() const
{
    return FMain->Dst();
}

double TZoomControls::ZoomScale(int Position)
{
    return std::pow(10.0, Position / 100.0);
}

int TZoomControls::QuarterTurnPosition(int Position)
{
    return Position + 90 > 180 ? Position - 270 : Position + 90;
}

QTransform TZoomControls::RotateToFitTransform(int W, int H, double Alpha)
{
    // Measured on pixel centres, a picture of W pixels spans W - 1 between its outer centres; the
    // turned extents below use that span. In Qt's coordinates pixel i covers [i, i + 1), so the centre
    // the picture turns about is (W / 2, H / 2) (the same point as (W - 1) / 2 on pixel centres).
    const double cx = W / 2.0, cy = H / 2.0;
    const float a = float(Alpha * std::numbers::pi / 180.0);
    const double c = std::cos(double(a)), s = std::sin(double(a));
    const double Wr = std::abs((W - 1) * c) + std::abs((H - 1) * s);
    const double Hr = std::abs((W - 1) * s) + std::abs((H - 1) * c);
    // A picture one pixel wide or high has no extent along that axis at some angles: W / Wr would be
    // a division by zero (an infinite or NaN transform). Such a picture is turned without scaling.
    double factor = 1.0;
    if (W > 1 && H > 1 && Wr > 0 && Hr > 0)
        factor = std::min(W / Wr, H / Hr);
    // Qt turns clockwise on screen for positive angles; the gauge's angles turn the other way.
    QTransform turn;
    turn.rotate(-Alpha);
    return QTransform::fromTranslate(-cx, -cy) * turn * QTransform::fromScale(factor, factor)
         * QTransform::fromTranslate(cx, cy);
}

void TZoomControls::SetPanelText(const QString& Text)
{
    FMain->SetStatusText(TStatusPanel::Zoom, Text);
}

void TZoomControls::Redisplay()
{
    const QString shown = FMain->DisplayedFile();
    if (!shown.isEmpty() && DisplayFile)
        DisplayFile(shown);
}

void TZoomControls::SetScaleImage(bool Checked)
{
    // The choice made here is the record's "Scale Image to viewport"; the preferences show it.
    PivoraOptions.Scale = Checked;
    PivoraOptionsChanged();
}

void TZoomControls::ZoombarChange()
{
    const double scale = ZoomScale(FZoombar->value());
    Dst()->setScale(scale);
    // std::lround: halves round away from zero.
    const QSize size = Dst()->image().size();
    SetPanelText(QStringLiteral("Zoom %1 x %2").arg(std::lround(size.width() * scale)).arg(std::lround(size.height() * scale)));
}

void TZoomControls::btnZoomInClick()
{
    FZoombar->setValue(FZoombar->value() + 1);
}

void TZoomControls::btnZoomOutClick()
{
    FZoombar->setValue(FZoombar->value() - 1);
}

void TZoomControls::ScaleComboChange()
{
    const QString text = FScaleCombo->currentText();
    TMainShell* shell = FMain->Shell();
    plat::ImageView* view = Dst();
    if (text == kBestFit || text == kInitialScale) {
        // Only the explicit choice switches the zoom off; the image commands switch it on again.
        if (text == kBestFit)
            for (const char* item : {"Zoombar", "mnuZoomIn", "mnuZoomOut"})
                shell->SetItemEnabled(QString::fromLatin1(item), false);
        view->setScale(1.0);
        SetScaleImage(true);
        FMain->Settings()->setViewerScrollBarSize(-1);   // no scroll bars
        Redisplay();
        return;
    }

    FMain->Settings()->setViewerScrollBarSize(0);        // the system's scroll bars
    SetScaleImage(false);
    QString digits = text;
    digits.remove(QLatin1Char('%')).remove(QLatin1Char(' '));
    if (digits.isEmpty())
        return;
    bool ok = false;
    int percent = digits.toInt(&ok);
    if (!ok)
        percent = -1;
    if (percent >= 1 && percent <= 2000)
        view->setScale(percent / 100.0);
    else
        percent = int(std::lround(view->scale() * 100));
    {
        // Writing the text back must not run this handler again.
        const QSignalBlocker comboBlocker(FScaleCombo);
        const QSignalBlocker editBlocker(FScaleCombo->lineEdit());
        const QString shown = QString::number(percent) + QLatin1Char('%');
        FScaleCombo->setEditText(shown);
        FScaleCombo->lineEdit()->setCursorPosition(int(shown.size()) - 1);
    }
    Redisplay();
    const double scale = view->scale();
    const QSize size = view->image().size();
    SetPanelText(QStringLiteral("Scale %1 x %2").arg(std::lround(size.width() * scale)).arg(std::lround(size.height() * scale)));
    if (frmOptions && frmOptions->isVisible()) {
        frmOptions->raise();
        frmOptions->activateWindow();
    }
}

bool TZoomControls::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == FScaleCombo || Watched == FScaleCombo->lineEdit()) {
        if (Event->type() == QEvent::InputMethod)
            return true;
        if (Event->type() == QEvent::KeyPress) {
            // Keys that type (characters, Backspace, Enter and the control characters of Ctrl+V and
            // its kind) are swallowed; the arrows still step through the items, Delete deletes, and
            // Tab and Escape keep their meaning for the window.
            const auto* key = static_cast<QKeyEvent*>(Event);
            const int k = key->key();
            if (!key->text().isEmpty() && k != Qt::Key_Delete && k != Qt::Key_Tab && k != Qt::Key_Backtab
                && k != Qt::Key_Escape)
                return true;
        }
    }
    return QObject::eventFilter(Watched, Event);
}

void TZoomControls::cbFilterChange()
{
    const QString chosen = FFilter->currentText();
    const auto it = std::find_if(std::begin(kFilters), std::end(kFilters),
                                 [&](const FilterName& f) { return chosen == QLatin1String(f.name); });
    if (FFilter->currentIndex() >= 0 && it != std::end(kFilters))
        Dst()->setResampler(it->resampler);
}

void TZoomControls::btnLinearClick()
{
    // The click has inverted the check mark already.
    const bool linear = FMain->Shell()->ItemChecked(QStringLiteral("btnLinear"));
    Dst()->setResampler(linear ? plat::Resampler::Linear : plat::Resampler::Nearest);
}

void TZoomControls::RotateBarChange()
{
    RotateToFit(-FRotateBar->value());
}

void TZoomControls::btnRotateLeftClick()
{
    FRotateBar->setValue(FRotateBar->value() - 1);
    RotateBarChange();
}

void TZoomControls::btnRotateRightClick()
{
    FRotateBar->setValue(FRotateBar->value() + 1);
    RotateBarChange();
}

void TZoomControls::btn90DegRightClick()
{
    FRotateBar->setValue(QuarterTurnPosition(FRotateBar->value()));
}

void TZoomControls::RotateToFit(double Alpha)
{
    // The viewer keeps the unturned picture and turns it while painting, inside its own box.
    const QSize size = Dst()->image().size();
    Dst()->setPaintTransform(RotateToFitTransform(size.width(), size.height(), Alpha));
}

void TZoomControls::ResetGauges()
{
    FZoombar->setValue(0);
    FRotateBar->setValue(0);
}

void TZoomControls::btnReloadClick()
{
    Reset1Click();
}

void TZoomControls::Reset1Click()
{
    ResetGauges();
    Redisplay();
}

void TZoomControls::Backgroundcolor1Click()
{
    const std::optional<QColor> chosen = ColorDialog1 ? ColorDialog1(Dst()->background()) : std::nullopt;
    if (!chosen || !chosen->isValid())
        return;
    const plat::Colour colour = plat::fromQColor(*chosen);
    Dst()->setBackground(*chosen);
    // The window's side of the preferences holds the viewer's background too (saving stores it from
    // there), and the live record follows.
    FMain->Settings()->setViewerBackground(colour);
    PivoraOptions.DisplayBack = colour;
    FMain->SaveSettingsWhenLoaded();
}
