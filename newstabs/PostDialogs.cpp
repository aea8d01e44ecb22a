/*
 * Builds the two posting dialogs. Each stores itself in its global pointer when made and clears
 * that pointer on destruction, but only if it still points at itself.
 */
#include "newstabs/PostDialogs.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmPost* frmPost = nullptr;
TfrmPostAntiSpam* frmPostAntiSpam = nullptr;

TfrmPost::TfrmPost(QWidget* owner)
    : QDialog(owner)
{
    // The dialog made last replaces any earlier one in frmPost.
    frmPost = this;
    setObjectName(QStringLiteral("frmPost"));
    setWindowTitle(QStringLiteral("Pivora - Subject properties"));
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel(QStringLiteral("A prefix if assigned will be applied to all the files you selected\n"
                                           "e.g. This is my first post - Image.jpg (1/1)"),
                            this);
    note->setObjectName(QStringLiteral("lblPostNote"));
    layout->addWidget(note);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Prefix:"), this), 0, 0);
    edtPostSubject = new QLineEdit(this);
    edtPostSubject->setObjectName(QStringLiteral("edtPostSubject"));
    grid->addWidget(edtPostSubject, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Example:"), this), 1, 0);
    // A read-only line showing the subject format.
    auto* example = new QLineEdit(QStringLiteral("[Prefix] - <filename.abc> (1/10)"), this);
    example->setObjectName(QStringLiteral("edtPostExample"));
    example->setReadOnly(true);
    grid->addWidget(example, 1, 1);
    layout->addLayout(grid);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("btnPostOK"));
    ok->setDefault(true);
    // OK accepts; the queueing code uses the prefix whatever exec returns.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignRight);
    setMinimumWidth(380);
}

TfrmPost::~TfrmPost()
{
    // Destroying an older dialog leaves a newer one registered.
    if (frmPost == this)
        frmPost = nullptr;
}

TfrmPostAntiSpam::TfrmPostAntiSpam(QWidget* owner)
    : QDialog(owner)
{
    frmPostAntiSpam = this;
    setObjectName(QStringLiteral("frmPostAntiSpam"));
    // It gets only a name and a title, with no content.
    setWindowTitle(QStringLiteral("Pivora - Anti spam notice detected"));
}

TfrmPostAntiSpam::~TfrmPostAntiSpam()
{
    if (frmPostAntiSpam == this)
        frmPostAntiSpam = nullptr;
}
