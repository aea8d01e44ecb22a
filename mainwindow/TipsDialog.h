#pragma once
// The tip-of-the-day dialog: one tip at a time, "&Next Tip" steps through them in order, and the
// "&Show Tips on StartUp" box decides whether the main window shows it at its first showing. The
// choice and the next tip to show are kept in their own registry key, which the preferences never
// rewrite.
#include <QDialog>

class QCheckBox;
class QLabel;

class TTipsDialog : public QDialog {
    Q_OBJECT
public:
    explicit TTipsDialog(QWidget* parent = nullptr);

    static bool ShowOnStartUp();
    int CurrentTip() const { return FTip; }
    QString TipText() const;

public slots:
    void NextTip();

protected:
    void done(int result) override;

private:
    void ShowTip();
    QLabel* FTipLabel;
    QCheckBox* FShowOnStartUp;
    int FTip = 0;
};
