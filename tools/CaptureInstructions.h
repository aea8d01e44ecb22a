#pragma once
// The instructions shown before a window or area capture: the installation's rich-text file, OK and
// Cancel, and "Do not show these instructions again", which is written to the settings the moment it
// is ticked (so it holds even when the dialog is then cancelled).
#include <QDialog>

class QCheckBox;
class QTextBrowser;

class TfrmCaptureInstructions : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCaptureInstructions(QWidget* owner = nullptr);
    ~TfrmCaptureInstructions() override;

    // Which capture it serves: 0 the window capture, 1 the area capture.
    int Tag = 0;

    // Loads the installation's file Name into rEdit; false when it cannot be read.
    bool LoadInstructions(const QString& Name);

    QTextBrowser* rEdit() const { return FEdit; }
    QCheckBox* cb() const { return FCheck; }

    // The settings value of a kind: "ObjectInstructions" (0), "AreaInstructions" (1), else "".
    static QString InstructionsValue(int Kind);

private:
    void cbClick(bool Checked);

    QTextBrowser* FEdit;
    QCheckBox* FCheck;
};

extern TfrmCaptureInstructions* frmCaptureInstructions;
