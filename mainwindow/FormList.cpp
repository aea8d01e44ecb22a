/*
 * Keeps the created windows with their class names in creation order and deletes them from the
 * back. When PIVORA_FORM_TRACE is set, each creation and destruction appends a line to that file.
 */
#include "mainwindow/FormList.h"

#include <QFile>

TFormList::~TFormList()
{
    DestroyForms();
}

void TFormList::Trace(const QString& line) const
{
    const QString path = qEnvironmentVariable("PIVORA_FORM_TRACE");
    if (path.isEmpty())
        return;
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write((line + "\n").toUtf8());
}

void TFormList::CreateForms(const std::vector<TFormFactory>& factories)
{
    for (const TFormFactory& factory : factories) {
        QWidget* form = factory.Create();
        FForms.push_back({factory.ClassName, form});
        Trace("create " + factory.ClassName);
        // Recorded from the window's own destruction, whoever ends it.
        const QString name = factory.ClassName;
        QObject::connect(form, &QObject::destroyed, [this, name] { Trace("destroy " + name); });
    }
}

void TFormList::DestroyForms()
{
    while (!FForms.empty()) {
        QWidget* form = FForms.back().form;
        // The entry leaves the list before its window is deleted, so the list never holds a
        // deleted window.
        FForms.pop_back();
        delete form;
    }
}
