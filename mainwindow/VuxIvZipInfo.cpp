/*
 * Builds the "Compressing Files" dialog: a file-name label, a bar for the current file, a bar for
 * the overall progress, and labels for the total size and file count. The dialog is centred on the
 * primary screen, and the global pointer lets other code move the bars and fill the labels.
 */
#include "mainwindow/VuxIvZipInfo.h"

#include "core/widgets/G32_ProgressBar.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

TfrmZipInfo* frmZipInfo = nullptr;

namespace {

// Both bars use the range 1 to 10001 and start at the minimum, so they have 10000 steps each.
TG32_ProgressBar* bar(const char* name)
{
    auto* b = new TG32_ProgressBar;
    b->setObjectName(QString::fromLatin1(name));
    b->SetColor(plat::rgbColour(0, 0x80, 0xC0));
    b->SetMin(1);
    b->SetMax(10001);
    b->SetPosition(1);
    b->setFixedHeight(16);
    return b;
}

QLabel* label(const char* name, const QString& text = {})
{
    auto* l = new QLabel(text);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

} // namespace

TfrmZipInfo::TfrmZipInfo(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmZipInfo"));
    setWindowTitle(QStringLiteral("Compressing Files"));
    frmZipInfo = this;
    lblFilename = label("lblFilename");
    // Keeps the dialog from taking a narrow width for a short first name.
    lblFilename->setMinimumWidth(340);
    ProgressBar1 = bar("ProgressBar1");
    Progressbar2 = bar("Progressbar2");
    lblTotalSize = label("lblTotalSize");
    lblTotalFiles = label("lblTotalFiles");
    auto* totals = new QHBoxLayout;
    totals->addWidget(lblTotalSize);
    totals->addStretch(1);
    totals->addWidget(lblTotalFiles);
    auto* l = new QVBoxLayout(this);
    l->addWidget(lblFilename);
    l->addWidget(ProgressBar1);
    l->addWidget(new QLabel(QStringLiteral("Overall Progress")));
    l->addWidget(Progressbar2);
    l->addLayout(totals);
    // The size must be final before centring, because the centring uses rect().
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TfrmZipInfo::~TfrmZipInfo()
{
    if (frmZipInfo == this)
        frmZipInfo = nullptr;
}
