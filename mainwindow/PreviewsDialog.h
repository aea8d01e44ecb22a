#pragma once
// The Image menu's previews dialog: one page an operation, each with its parameters and a before
// and after preview of a reduced copy; "Lock preview" (ticked at first) keeps the after-preview
// following every change. OK applies the page's operation to the whole picture on a worker thread.
#include <QDialog>
#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <vector>

class QCheckBox;
class QLabel;
class QSpinBox;
class QTabWidget;

struct TPreviewParam {
    QString Name;      // the spin box's objectName
    QString Label;
    int Min, Max, Default;
};

struct TPreviewPage {
    QString Name;      // the page's objectName
    QString Title;
    std::vector<TPreviewParam> Params;
    std::function<QImage(const QImage&, const std::vector<int>&)> Apply;
};

class TPreviewsDialog : public QDialog {
    Q_OBJECT
public:
    // The pages of "Colors..." and "Color Adjust": Contrast, HSV, HSL, RGB, Equalization, FFT.
    static std::vector<TPreviewPage> ColourPages();
    // The pages of "Effects...": User filter, Bump map, Lens, Wave, Morph filters, Rotate.
    static std::vector<TPreviewPage> EffectPages();

    TPreviewsDialog(QWidget* parent, const QImage& picture, std::vector<TPreviewPage> pages);

    // The whole picture through the current page's operation (after OK).
    QImage Result() const;
    void UpdatePreview();

private:
    std::vector<int> Values() const;

    QImage FPicture;
    QImage FReduced;
    std::vector<TPreviewPage> FPages;
    std::vector<std::vector<QSpinBox*>> FSpins;
    QTabWidget* FTabs;
    QLabel* FBefore;
    QLabel* FAfter;
    QCheckBox* FLock;
};
