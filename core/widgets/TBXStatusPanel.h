#pragma once
// One panel of the status bar: a caption in a cell of a set width. A panel may draw its caption bold,
// shorten a long path in the middle, show an icon before the text, or take the width that is left.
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

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void ApplySize();
    QString FCaption;
    int FSize = 50;
    bool FBold = false;
    bool FPathEllipsis = false;
    bool FStretch = false;
    QIcon FIcon;
};
