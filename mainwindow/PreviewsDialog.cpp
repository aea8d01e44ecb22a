/*
 * Runs one image operation per tab, over a reduced copy for the previews and over the full picture
 * for the result. ColourPages and EffectPages describe the tabs as data: each page lists its spin
 * boxes (name, label, range, default) and an Apply function that reads their values by position.
 * The constructor builds one spin box per parameter and keeps them per tab in FSpins, which runs
 * parallel to FPages and the tab indexes. Values collects the current tab's spins in declaration
 * order, and both UpdatePreview and Result pass that vector to the current page's Apply.
 */
#include "mainwindow/PreviewsDialog.h"

#include "mainwindow/SaveCommands.h"
#include "platform/imaging/ImageOps.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The side of both preview labels and the longest side of the reduced copy.
constexpr int kPreviewSide = 180;

} // namespace

std::vector<TPreviewPage> TPreviewsDialog::ColourPages()
{
    // Each Apply indexes v in the order its params are listed, so reordering params means
    // reordering those indexes. Equalization has no params and receives an empty vector. FFT turns
    // its percentage into a fraction, e.g. 50 into 0.5.
    return {
        {"tshContrast", "Contrast", {{"speContrast", "Contrast:", -100, 100, 0}, {"speBrightness", "Brightness:", -100, 100, 0}},
         [](const QImage& i, const std::vector<int>& v) { return plat::contrastBrightness(i, v[0], v[1]); }},
        {"tshHSV", "HSV", {{"speHsvHue", "Hue:", -180, 180, 0}, {"speHsvSat", "Saturation:", -100, 100, 0}, {"speHsvValue", "Value:", -100, 100, 0}},
         [](const QImage& i, const std::vector<int>& v) { return plat::hsvAdjust(i, v[0], v[1], v[2]); }},
        {"tshHSL", "HSL", {{"speHslHue", "Hue:", -180, 180, 0}, {"speHslSat", "Saturation:", -100, 100, 0}, {"speHslLight", "Lightness:", -100, 100, 0}},
         [](const QImage& i, const std::vector<int>& v) { return plat::hslAdjust(i, v[0], v[1], v[2]); }},
        {"tshRGB", "RGB", {{"speRed", "Red:", -255, 255, 0}, {"speGreen", "Green:", -255, 255, 0}, {"speBlue", "Blue:", -255, 255, 0}},
         [](const QImage& i, const std::vector<int>& v) { return plat::rgbAdjust(i, v[0], v[1], v[2]); }},
        {"tshEqualize", "Equalization", {}, [](const QImage& i, const std::vector<int>&) { return plat::equalize(i); }},
        {"tshFFT", "FFT", {{"speFftKeep", "Frequencies kept (%):", 1, 100, 50}},
         [](const QImage& i, const std::vector<int>& v) { return plat::fftLowPass(i, v[0] / 100.0); }},
    };
}

std::vector<TPreviewPage> TPreviewsDialog::EffectPages()
{
    // The nine kernel entries are row-major: entry k is row k / 3 + 1, column k % 3 + 1, e.g. k =
    // 5 is row 2, column 3. Only the centre (k = 4) defaults to 1; all others default to 0.
    std::vector<TPreviewParam> kernel;
    for (int k = 0; k < 9; ++k)
        kernel.push_back({QStringLiteral("speKernel%1").arg(k), QStringLiteral("Row %1, column %2:").arg(k / 3 + 1).arg(k % 3 + 1),
                          -99, 99, k == 4 ? 1 : 0});
    kernel.push_back({"speDivisor", "Divisor:", 1, 999, 1});
    kernel.push_back({"speBias", "Bias:", -255, 255, 0});
    return {
        {"tshUserFilter", "User filter", kernel,
         [](const QImage& i, const std::vector<int>& v) {
             // v[9] is the divisor and v[10] the bias, because they are pushed after the nine
             // kernel entries.
             const int k[9] = {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]};
             return plat::convolve3x3(i, k, v[9], v[10]);
         }},
        {"tshBumpMap", "Bump map", {{"speBumpDepth", "Depth:", 0, 100, 50}},
         [](const QImage& i, const std::vector<int>& v) { return plat::bumpMap(i, v[0]); }},
        {"tshLens", "Lens", {{"speLensRefraction", "Refraction (x 10):", 10, 30, 15}},
         [](const QImage& i, const std::vector<int>& v) { return plat::lens(i, v[0] / 10.0); }},
        {"tshWave", "Wave", {{"speWaveAmplitude", "Amplitude:", 0, 100, 5}, {"speWaveLength", "Wave length:", 1, 1000, 40}},
         [](const QImage& i, const std::vector<int>& v) { return plat::wave(i, v[0], v[1]); }},
        {"tshMorph", "Morph filters", {{"speMorphKind", "Kind (0 erode, 1 dilate):", 0, 1, 0}, {"speMorphRadius", "Radius:", 1, 10, 1}},
         [](const QImage& i, const std::vector<int>& v) { return plat::morph(i, v[0] == 1, v[1]); }},
        {"tshRotate", "Rotate", {{"speRotateAngle", "Angle:", -360, 360, 0}},
         [](const QImage& i, const std::vector<int>& v) { return plat::rotate(i, v[0], qRgb(255, 255, 255)); }},
    };
}

TPreviewsDialog::TPreviewsDialog(QWidget* parent, const QImage& picture, std::vector<TPreviewPage> pages)
    : QDialog(parent), FPicture(picture), FPages(std::move(pages))
{
    setObjectName(QStringLiteral("PreviewsDialog"));
    setWindowTitle(QStringLiteral("Previews"));
    setFont(QFont(QStringLiteral("Arial")));
    // Only a picture with a side above 180 is reduced, keeping its aspect: 400 x 200 becomes 180 x
    // 90. Smaller pictures are used as they are, not enlarged.
    FReduced = picture.width() > kPreviewSide || picture.height() > kPreviewSide
        ? picture.scaled(kPreviewSide, kPreviewSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        : picture;
    auto* layout = new QVBoxLayout(this);
    auto* previews = new QHBoxLayout;
    FBefore = new QLabel(this);
    FBefore->setObjectName(QStringLiteral("imgBefore"));
    FAfter = new QLabel(this);
    FAfter->setObjectName(QStringLiteral("imgAfter"));
    for (QLabel* l : {FBefore, FAfter}) {
        l->setFixedSize(kPreviewSide, kPreviewSide);
        l->setAlignment(Qt::AlignCenter);
        l->setFrameShape(QFrame::StyledPanel);
        previews->addWidget(l);
    }
    FBefore->setPixmap(QPixmap::fromImage(FReduced));
    layout->addLayout(previews);
    FTabs = new QTabWidget(this);
    FTabs->setObjectName(QStringLiteral("pgcPages"));
    for (const TPreviewPage& page : FPages) {
        auto* w = new QWidget(FTabs);
        w->setObjectName(page.Name);
        auto* form = new QFormLayout(w);
        std::vector<QSpinBox*> spins;
        for (const TPreviewParam& p : page.Params) {
            auto* s = new QSpinBox(w);
            s->setObjectName(p.Name);
            s->setRange(p.Min, p.Max);
            s->setValue(p.Default);
            // setValue ran before this connect, so the lambda cannot fire during construction.
            // That matters because it reads FLock, which is created further down.
            connect(s, &QSpinBox::valueChanged, this, [this] {
                if (FLock->isChecked())
                    UpdatePreview();
            });
            form->addRow(p.Label, s);
            spins.push_back(s);
        }
        // One entry is pushed for each page, even a page with no params, so FSpins stays
        // index-aligned with FPages and the tabs.
        FSpins.push_back(spins);
        FTabs->addTab(w, page.Title);
    }
    // Switching tabs always refreshes the after-preview, whether or not the lock is ticked.
    connect(FTabs, &QTabWidget::currentChanged, this, [this] { UpdatePreview(); });
    layout->addWidget(FTabs);
    auto* row = new QHBoxLayout;
    FLock = new QCheckBox(QStringLiteral("Lock preview"), this);
    FLock->setObjectName(QStringLiteral("chkLockPreview"));
    FLock->setChecked(true);
    auto* preview = new QPushButton(QStringLiteral("Preview"), this);
    preview->setObjectName(QStringLiteral("btnPreview"));
    connect(preview, &QPushButton::clicked, this, &TPreviewsDialog::UpdatePreview);
    row->addWidget(FLock);
    row->addWidget(preview);
    row->addStretch();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    row->addWidget(buttons);
    layout->addLayout(row);
    // Shows the first tab's preview. pages must not be empty: currentIndex() would be -1, and at()
    // would throw.
    UpdatePreview();
}

std::vector<int> TPreviewsDialog::Values() const
{
    std::vector<int> values;
    for (const QSpinBox* s : FSpins.at(size_t(FTabs->currentIndex())))
        values.push_back(s->value());
    return values;
}

void TPreviewsDialog::UpdatePreview()
{
    const TPreviewPage& page = FPages.at(size_t(FTabs->currentIndex()));
    // The operation may change the image size (e.g. rotation), so its output is fitted back into
    // the label's square.
    const QImage after = page.Apply(FReduced, Values());
    FAfter->setPixmap(QPixmap::fromImage(after.scaled(kPreviewSide, kPreviewSide, Qt::KeepAspectRatio)));
}

QImage TPreviewsDialog::Result() const
{
    const TPreviewPage& page = FPages.at(size_t(FTabs->currentIndex()));
    const std::vector<int> values = Values();
    QImage out;
    // The spin box values are read here on the UI thread before the worker starts, since widgets
    // may not be touched from the worker; only the captured vector and FPicture are used there.
    RunOffUiThread([&] { out = page.Apply(FPicture, values); });
    return out;
}
