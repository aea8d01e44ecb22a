#pragma once
// The About box: the program's version, what it is built with, and links to its web pages and its
// mail address. It comes in with a drip downward whose second pass runs back up.
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>

#include <functional>

class QLabel;
class QPushButton;

class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget* owner = nullptr);
    ~TfrmAbout() override;

    // Shows the box modally (the transition plays as it comes up); returns its result.
    int ShowModal();

    // The transition can be turned off (tests that do not look at it).
    static bool& PlayTransition();
    static constexpr int kTransitionMs = 2000;
    bool TransitionRunning() const { return FTransitionTimer.isActive(); }

    QLabel* lblVersion;
    QLabel* Label1;
    QLabel* Label2;    // the network library's page
    QLabel* Label5;    // bug reports
    QLabel* Label7;    // forums
    QLabel* Label9;    // the main web site
    QLabel* Label11;   // the contact address
    QPushButton* btnClose;

protected:
    void showEvent(QShowEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* Link(const char* Name, const QString& Address);
    void Label11Click();
    void StartTransition();
    void TransitionStep();

    QTimer FTransitionTimer;
    QElapsedTimer FTransitionClock;
    QImage FFrom, FBlank, FTo, FFrame;
    QWidget* FCover = nullptr;   // shows the transition's frames over the box
};

extern TfrmAbout* frmAbout;
