/*
 * Builds the three update windows: the question after start-up, the box shown while the version is
 * fetched, and the download's progress window. Each constructor lays out its widgets, gives them
 * object names, fixes the window to the size its contents ask for, and records itself in a global
 * pointer that its destructor clears. The question ends with Accepted for Yes and Rejected for No.
 * Its box and the progress window's Cancel only call hooks the owner sets, and closing the
 * progress window by its frame runs the same cancel hook as its button.
 */
#include "mainwindow/UpdateForms.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

// Each constructor sets its pointer unconditionally, so it names the latest window of that type; a
// destructor clears it only while it still names that window, so an older window going away leaves
// a newer one reachable.
TfrmAskforDownload* frmAskforDownload = nullptr;
TfrmPleaseWait* frmPleaseWait = nullptr;
TfrmDownloadProgress* frmDownloadProgress = nullptr;

namespace {

// The texts keep their "\r\n" line breaks as written; a label breaks at the "\n".
QString lines(const char* text)
{
    // "a\r\nb" becomes "a\nb", so the label gets a single "\n" at each break and no stray "\r".
    return QString::fromLatin1(text).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

// A dialog border: the window keeps the size its contents give it.
void fixSize(QWidget* w)
{
    // Needs a layout already installed on w, since layout() is dereferenced; so each constructor
    // calls this only after building its layout. The window then follows its size hint and cannot
    // be resized by the user.
    w->layout()->setSizeConstraint(QLayout::SetFixedSize);
}

} // namespace

TfrmAskforDownload::TfrmAskforDownload(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmAskforDownload"));
    setWindowTitle(QStringLiteral("Pivora Version Checker"));
    auto* text = new QLabel(lines("Pivora can automatically check the official website to see if there is a newer version \r\n"
                                  "available. If so, a link will be placed in the main menu of the application.\r\n\r\n"
                                  "Do you want Pivora to perform this check now?"), this);
    text->setObjectName(QStringLiteral("lblText"));
    cbxAskAgain = new QCheckBox(QStringLiteral("Do not ask again"), this);
    cbxAskAgain->setObjectName(QStringLiteral("cbxAskAgain"));
    btnYes = new QPushButton(QStringLiteral("Yes"), this);
    btnYes->setObjectName(QStringLiteral("btnYes"));
    btnNo = new QPushButton(QStringLiteral("No"), this);
    btnNo->setObjectName(QStringLiteral("btnNo"));
    // Enter in the question means Yes.
    btnYes->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cbxAskAgain);
    buttons->addStretch();
    buttons->addWidget(btnYes);
    buttons->addWidget(btnNo);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addLayout(buttons);
    fixSize(this);
    // exec() returns the code given to done(), so the caller tells Yes from No by the result.
    connect(btnYes, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    connect(btnNo, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    // QCheckBox::clicked fires only on user clicks, not on setChecked, so loading the stored
    // preference into the box does not run the hook; with no hook set a click just toggles the
    // box.
    connect(cbxAskAgain, &QCheckBox::clicked, this, [this] {
        if (OnAskAgainClick)
            OnAskAgainClick();
    });
    frmAskforDownload = this;
}

TfrmAskforDownload::~TfrmAskforDownload()
{
    if (frmAskforDownload == this)
        frmAskforDownload = nullptr;
}

TfrmPleaseWait::TfrmPleaseWait(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmPleaseWait"));
    setWindowTitle(QStringLiteral("Checking versions"));
    auto* text = new QLabel(lines("Please wait while Pivora connects to the update\r\nserver to see if a newer version is available."), this);
    text->setObjectName(QStringLiteral("lblText"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 18, 24, 18);
    layout->addWidget(text);
    fixSize(this);
    frmPleaseWait = this;
}

TfrmPleaseWait::~TfrmPleaseWait()
{
    if (frmPleaseWait == this)
        frmPleaseWait = nullptr;
}

TfrmDownloadProgress::TfrmDownloadProgress(QWidget* owner)
    : QWidget(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmDownloadProgress"));
    setWindowTitle(QStringLiteral("Pivora - Update"));
    auto* text = new QLabel(lines("Pivora Update is downloading and installing the requested \r\nupdate on your computer. Please wait."), this);
    text->setObjectName(QStringLiteral("lblText"));
    auto* caption = new QLabel(QStringLiteral("Download progress:"), this);
    lbSize = new QLabel(QStringLiteral("0.0 MB / 0.0 MB"), this);
    lbSize->setObjectName(QStringLiteral("lbSize"));
    lbSize->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lbStatus = new QLabel(QStringLiteral("Status:"), this);
    lbStatus->setObjectName(QStringLiteral("lbStatus"));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    // The bar's value is a percentage.
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setMinimumWidth(360);
    Button1 = new QPushButton(QStringLiteral("Cancel"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(caption);
    sizeRow->addStretch();
    sizeRow->addWidget(lbSize);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(Button1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addLayout(sizeRow);
    layout->addWidget(ProgressBar1);
    layout->addWidget(lbStatus);
    layout->addLayout(buttonRow);
    fixSize(this);
    // With no OnCancel set the button does nothing and the window stays open.
    connect(Button1, &QPushButton::clicked, this, [this] {
        if (OnCancel)
            OnCancel();
    });
    frmDownloadProgress = this;
}

TfrmDownloadProgress::~TfrmDownloadProgress()
{
    if (frmDownloadProgress == this)
        frmDownloadProgress = nullptr;
}

void TfrmDownloadProgress::closeEvent(QCloseEvent* event)
{
    // Closing the window by its frame is a Cancel: a download must not go on out of sight.
    if (OnCancel && isVisible())
        OnCancel();
    // Accepted in every case, so the window closes even when there is no hook.
    event->accept();
}
