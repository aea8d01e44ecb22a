#pragma once
// What the zoom and scale toolbars of the Display page, the Image menu's zoom and rotate items and
// the viewer popup's "Background Color" do to the main window's viewer (Dst):
//   - the zoom gauge (Zoombar, -200..200) sets the scale 10^(position / 100), Zoom In / Zoom Out
//     step it by one;
//   - the scale box (ScaleCombo) sets a percentage or fits the picture to the window, and shows the
//     scale it took;
//   - the filter box (cbFilter) and the Antialias switch (btnLinear) choose the resampling;
//   - the rotation gauge (RotateBar, -360..360 degrees) turns the picture about its centre, shrunk to
//     fit its own box; the rotate items step it by one degree, "90" by a quarter turn;
//   - Reload puts both gauges back to 0 and shows the file again;
//   - "Background Color" chooses the viewer's background and saves the preferences.
//
// The turn is the viewer's paint transform: the viewer keeps the unturned picture (its image()), so
// no turned copy is made per gauge step and turning back never loses anything. A new picture in the
// viewer starts unturned, whatever the gauge shows, until the gauge moves again.
#include "mainwindow/MainWindowHooks.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QTransform>

#include <functional>
#include <optional>

class QAbstractSlider;
class QComboBox;
namespace plat {
class ImageView;
}

class TZoomControls : public QObject {
    Q_OBJECT
public:
    // Binds the toolbars' controls and the menu items of Main's shell to the handlers below.
    explicit TZoomControls(IZoomControlsHost* Main);

    // The zoom gauge's scale for Position: 10^(Position / 100).
    static double ZoomScale(int Position);
    // Where "90" moves the rotation gauge from Position: a quarter turn clockwise, wrapping past 180.
    static int QuarterTurnPosition(int Position);
    // The turn of a W x H picture by Alpha degrees (positive: counter-clockwise on screen) about its
    // centre, scaled so that the turned picture fits the unturned box. Always finite and invertible.
    static QTransform RotateToFitTransform(int W, int H, double Alpha);

    // The handlers, as the controls run them.
    void ZoombarChange();
    void btnZoomInClick();
    void btnZoomOutClick();
    void ScaleComboChange();
    void cbFilterChange();
    void btnLinearClick();
    void RotateBarChange();
    void btnRotateLeftClick();
    void btnRotateRightClick();
    void btn90DegRightClick();
    void btnReloadClick();
    void Reset1Click();
    void Backgroundcolor1Click();
    void RotateToFit(double Alpha);
    // Both gauges to 0, each running its change handler when it moves (the thumbnail list does this
    // before it shows another file).
    void ResetGauges();

    QAbstractSlider* Zoombar() const { return FZoombar; }
    QAbstractSlider* RotateBar() const { return FRotateBar; }
    QComboBox* ScaleCombo() const { return FScaleCombo; }
    QComboBox* cbFilter() const { return FFilter; }

    // Shows a file again (the window's DisplayFile unless replaced).
    std::function<void(const QString& Path)> DisplayFile;
    // The colour dialog (ColorDialog1): the chosen colour, nothing on Cancel.
    std::function<std::optional<QColor>(const QColor& Initial)> ColorDialog1;

protected:
    // ScaleComboKeyPress: typed characters never reach the scale box's text.
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void SetPanelText(const QString& Text);
    void Redisplay();
    void SetScaleImage(bool Checked);
    plat::ImageView* Dst() const;

    IZoomControlsHost* FMain;
    QAbstractSlider* FZoombar = nullptr;
    QAbstractSlider* FRotateBar = nullptr;
    QComboBox* FScaleCombo = nullptr;
    QComboBox* FFilter = nullptr;
};
