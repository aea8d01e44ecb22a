#pragma once
// The posting dialogs. TfrmPost asks for the subject prefix when files are queued for posting; the
// prefix is kept between uses. TfrmPostAntiSpam is made at start-up with the other windows and
// never shown.
#include <QDialog>

class QLineEdit;

class TfrmPost : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPost(QWidget* owner = nullptr);
    ~TfrmPost() override;

    QLineEdit* edtPostSubject;
};

class TfrmPostAntiSpam : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPostAntiSpam(QWidget* owner = nullptr);
    ~TfrmPostAntiSpam() override;
};

extern TfrmPost* frmPost;
extern TfrmPostAntiSpam* frmPostAntiSpam;
