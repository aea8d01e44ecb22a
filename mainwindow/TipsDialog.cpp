/*
 * Builds the tip dialog's panel and buttons and remembers its place in the shared tip list across
 * showings in a registry key. The constructor reads the stored next tip, brought into range, and
 * shows it. Next Tip steps forward and wraps to the first tip. Every way of closing goes through
 * done, which stores the check box and the tip after the current one. A registry error only loses
 * these two values and never blocks the dialog.
 */
#include "mainwindow/TipsDialog.h"

#include "mainwindow/ShellCommands.h"
#include "platform/registry/Registry.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {
const QString kTipsKey = QStringLiteral("Software\\Pivora\\Tips");

// The tip to open on is the stored value taken modulo the number of tips, so a value left from a
// longer list still lands in range (with 5 tips, 7 gives 2); it is 0 when the key or value is
// missing.
int storedTip()
{
    try {
        plat::Registry reg;
        if (reg.openKeyReadOnly(kTipsKey))
            if (auto v = reg.dwordValue(QStringLiteral("NextTip")))
                return int(*v % ShellTips().size());
    } catch (const std::exception&) {
        // A damaged registry only costs the remembered position.
    }
    return 0;
}
} // namespace

TTipsDialog::TTipsDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("Tips"));
    setWindowTitle(QStringLiteral("Tips and Tricks"));
    auto* layout = new QVBoxLayout(this);

    auto* panel = new QFrame(this);
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setAutoFillBackground(true);
    panel->setBackgroundRole(QPalette::Base);
    auto* row = new QHBoxLayout(panel);
    auto* bulb = new QLabel(panel);
    bulb->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    bulb->setAlignment(Qt::AlignTop);
    row->addWidget(bulb);
    auto* texts = new QVBoxLayout;
    auto* header = new QLabel(QStringLiteral("Did you know..."), panel);
    QFont f = header->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.3);
    header->setFont(f);
    texts->addWidget(header);
    FTipLabel = new QLabel(panel);
    FTipLabel->setObjectName(QStringLiteral("lblTip"));
    FTipLabel->setWordWrap(true);
    FTipLabel->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    FTipLabel->setMinimumSize(320, 90);
    texts->addWidget(FTipLabel, 1);
    row->addLayout(texts, 1);
    layout->addWidget(panel, 1);

    auto* bottom = new QHBoxLayout;
    FShowOnStartUp = new QCheckBox(QStringLiteral("&Show Tips on StartUp"), this);
    FShowOnStartUp->setObjectName(QStringLiteral("cbShowOnStartUp"));
    FShowOnStartUp->setChecked(ShowOnStartUp());
    bottom->addWidget(FShowOnStartUp);
    bottom->addStretch(1);
    auto* next = new QPushButton(QStringLiteral("&Next Tip"), this);
    next->setObjectName(QStringLiteral("btnNextTip"));
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    close->setObjectName(QStringLiteral("btnCloseTips"));
    close->setDefault(true);
    bottom->addWidget(next);
    bottom->addWidget(close);
    layout->addLayout(bottom);
    connect(next, &QPushButton::clicked, this, &TTipsDialog::NextTip);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    FTip = storedTip();
    ShowTip();
}

// True unless a stored ShowOnStartup value is 0; a missing key, a missing value or a registry
// error all mean the tips show.
bool TTipsDialog::ShowOnStartUp()
{
    try {
        plat::Registry reg;
        if (reg.openKeyReadOnly(kTipsKey))
            if (auto v = reg.dwordValue(QStringLiteral("ShowOnStartup")))
                return *v != 0;
    } catch (const std::exception&) {
    }
    return true;
}

QString TTipsDialog::TipText() const
{
    return FTipLabel->text();
}

void TTipsDialog::NextTip()
{
    // Wraps past the last tip to the first: with 5 tips, 4 becomes 0.
    FTip = int((FTip + 1) % ShellTips().size());
    ShowTip();
}

void TTipsDialog::ShowTip()
{
    FTipLabel->setText(ShellTips()[size_t(FTip)]);
}

void TTipsDialog::done(int result)
{
    try {
        plat::Registry reg;
        if (reg.openKey(kTipsKey, true)) {
            reg.writeBool(QStringLiteral("ShowOnStartup"), FShowOnStartUp->isChecked());
            // Stores the tip after the one shown, not the shown one, so the next opening starts on
            // a new tip; with 5 tips, closing on 4 stores 0.
            reg.writeDWord(QStringLiteral("NextTip"), uint32_t((FTip + 1) % ShellTips().size()));
        }
    } catch (const std::exception&) {
        // Not remembering the choice is no reason to keep the dialog open.
    }
    QDialog::done(result);
}
