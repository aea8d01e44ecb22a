#pragma once
// One panel of the status bar: a caption in a cell of a set width. A panel may draw its caption bold,
// shorten a long path in the middle, show an icon before the text, or take the width that is left.
//
// The width the status bar gives a panel is never less than its caption needs in the font the panel
// paints it in, inside the current theme's margins: the set width is the least it gets. Two kinds
// give way when the bar is too narrow for every panel: the stretching panel first (it only takes
// what the others leave), then a panel that shortens a path (down to its ellipsis).
#include <QIcon>
#include <QWidget>

// TTBXStatusPanel: one cell of TTBXStatusBarVUX, a widget that paints its caption itself.
class TTBXStatusPanel : public QWidget {
    Q_OBJECT
public:
    explicit TTBXStatusPanel(QWidget* parent = nullptr);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& value);
    int Size() const { return FSize; }
    void SetSize(int value);
    bool Bold() const { return FBold; }
    void SetBold(bool value);
    bool PathEllipsis() const { return FPathEllipsis; }
    void SetPathEllipsis(bool value);
    bool Stretch() const { return FStretch; }   // set by the status bar when the panel is added
    void SetStretch(bool value);
    void SetIcon(const QIcon& icon);

    // The rectangle the caption is painted in (inside the theme's margins, after the icon).
    QRect TextRect() const;
    // The width the whole caption needs in the panel's font, margins and icon included.
    int FitWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QMargins Inset() const;
    void ApplySize();
    QString FCaption;
    int FSize = 50;
    bool FBold = false;
    bool FPathEllipsis = false;
    bool FStretch = false;
    QIcon FIcon;
};
