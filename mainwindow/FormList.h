#pragma once
// The program's windows, created in a fixed order and destroyed in the reverse order. The first window
// created is the main window; every window lives until the program ends.
//
// For whole-program tests, PIVORA_FORM_TRACE names a file that gets one line per window as it is
// created ("create TfrmMain") and as it is destroyed ("destroy TfrmMain").
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

struct TFormFactory {
    QString ClassName;                       // "TfrmMain"
    std::function<QWidget*()> Create;        // makes the window and sets its global
};

class TFormList {
public:
    TFormList() = default;
    ~TFormList();   // destroys what is left, last first
    TFormList(const TFormList&) = delete;
    TFormList& operator=(const TFormList&) = delete;

    // Creates every window of the table in its order.
    void CreateForms(const std::vector<TFormFactory>& factories);
    // Destroys the windows, the last created first, the main window last.
    void DestroyForms();

    int Count() const { return int(FForms.size()); }
    QWidget* Form(int index) const { return FForms[size_t(index)].form; }
    QWidget* MainForm() const { return FForms.empty() ? nullptr : FForms.front().form; }

private:
    struct Entry {
        QString className;
        QWidget* form;
    };
    void Trace(const QString& line) const;
    std::vector<Entry> FForms;
};
