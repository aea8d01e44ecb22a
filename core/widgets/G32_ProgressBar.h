#pragma once
// A small horizontal progress bar: a sunken well in BackColor and, on top, a bar in Color whose length
// follows Position between Min and Max, shaded top to bottom by Contrast and given a raised edge. It is
// painted into a 32-bit ARGB back buffer, which is repainted only when a value changed. No text.
#include "platform/graphics/Colour.h"

#include <QImage>
#include <QWidget>

// TG32_ProgressBar: a progress bar painted from a 32-bit back buffer (not a QProgressBar).
class TG32_ProgressBar : public QWidget {
    Q_OBJECT
public:
    // Colours are the settings' colour values (system colours are resolved from the widget's palette).
    enum class TBorderStyle { bsNone, bsSingle };

    explicit TG32_ProgressBar(QWidget* owner = nullptr);

    plat::Colour BackColor() const { return FBackColor; }
    void SetBackColor(plat::Colour value);
    plat::Colour Color() const { return FColor; }
    void SetColor(plat::Colour value);
    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle value);   // stored only; it does not change the painting
    int Contrast() const { return FContrast; }
    void SetContrast(int value);
    bool Framed() const { return FFramed; }
    void SetFramed(bool value);
    int Max() const { return FMax; }
    void SetMax(int value);
    int Min() const { return FMin; }
    void SetMin(int value);
    int Position() const { return FPosition; }
    // Repaints before returning when the value changed, so a loop that steps the position shows each step.
    void SetPosition(int value);

    // The 32-bit buffer colour (opaque ARGB) of a colour value.
    static QRgb ToBufferColor(plat::Colour colour, const QPalette& palette);

signals:
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void MouseMove(Qt::KeyboardModifiers shift, int x, int y);
    void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);

protected:
    // Paints the whole buffer from the current values.
    virtual void DoPaintBuffer();
    QImage& Buffer() { return FBuffer; }

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Invalidate();

    plat::Colour FBackColor = plat::clBtnShadow;
    plat::Colour FColor = plat::clWindow;
    TBorderStyle FBorderStyle = TBorderStyle::bsNone;
    int FContrast = 64;
    bool FFramed = true;
    int FMax = 100;
    int FMin = 0;
    int FPosition = 0;
    QImage FBuffer;
    bool FBufferValid = false;
};
