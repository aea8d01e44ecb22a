#include "tools/WebImagesProgress.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

TfrmWebImagesProgress* frmWebImagesProgress = nullptr;

TfrmWebImagesProgress::TfrmWebImagesProgress(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmWebImagesProgress"));
    setWindowTitle(QStringLiteral("Download Web Graphics"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel(QStringLiteral("Getting Images from website"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    lblFilename = new QLabel(QStringLiteral("File:"), this);
    lblFilename->setObjectName(QStringLiteral("lblFilename"));
    lblFilename->setFixedWidth(320);
    lblStatus = new QLabel(QStringLiteral("Status:"), this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setTextVisible(false);
    for (QWidget* w : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(lblFilename),
                       static_cast<QWidget*>(lblStatus), static_cast<QWidget*>(ProgressBar1)})
        layout->addWidget(w);
    setFixedSize(sizeHint().expandedTo(QSize(344, 120)));
    frmWebImagesProgress = this;
}

TfrmWebImagesProgress::~TfrmWebImagesProgress()
{
    if (frmWebImagesProgress == this)
        frmWebImagesProgress = nullptr;
}

void TfrmWebImagesProgress::showEvent(QShowEvent* event)
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
    QDialog::showEvent(event);
}

void TfrmWebImagesProgress::StartShowing()
{
    lblFilename->clear();
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    show();
}

void TfrmWebImagesProgress::SetFileCount(int Count)
{
    ProgressBar1->setMaximum(Count);
}

void TfrmWebImagesProgress::SetFilesDone(int Done)
{
    ProgressBar1->setValue(std::min(Done, ProgressBar1->maximum()));
}

void TfrmWebImagesProgress::StopShowing()
{
    close();
}

void TfrmWebImagesProgress::ShowFileName(const QString& Path)
{
    lblFilename->setText(MinimizePath(Path, lblFilename->fontMetrics(), width() - 8));
}

void TfrmWebImagesProgress::SetWebStatus(const QString& Text)
{
    lblStatus->setText(Text);
}

QString MinimizePath(const QString& Path, const QFontMetrics& Metrics, int Width)
{
    if (Metrics.horizontalAdvance(Path) <= Width)
        return Path;
    const QString ellipsis = QStringLiteral("...");
    QStringList parts = Path.split(QLatin1Char('/'));
    // parts: "", "a", "b", "x.jpg" for "/a/b/x.jpg"; drop folders from the front.
    while (parts.size() > 1) {
        parts.removeFirst();
        const QString shorter = ellipsis + QLatin1Char('/') + parts.join(QLatin1Char('/'));
        if (parts.size() == 1 || Metrics.horizontalAdvance(shorter) <= Width) {
            if (Metrics.horizontalAdvance(shorter) <= Width)
                return shorter;
            break;
        }
    }
    return Metrics.elidedText(ellipsis + QLatin1Char('/') + parts.last(), Qt::ElideRight, Width);
}
