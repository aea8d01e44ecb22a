#pragma once
// A folder box: the folder's path in an edit box and a button that picks a folder with the
// platform's folder dialog. Setting the path from code emits pathChanged like the user's choice.
// A picked folder that cannot be used (missing, not a folder, not writable) is refused with a
// message naming it; FolderProblem tells the same for any path (the dialog checks before saving).
#include <QWidget>

#include <functional>

class QLineEdit;
class QToolButton;

class FolderBox : public QWidget {
    Q_OBJECT
public:
    explicit FolderBox(const QString& objectName, QWidget* parent = nullptr);

    QString path() const;
    void setPath(const QString& path);
    QLineEdit* editor() const { return m_edit; }

    // Empty when the folder exists and can be written, else the message to show.
    static QString FolderProblem(const QString& path);

    // The folder dialog; tests replace it (returns the chosen folder, empty when cancelled).
    static std::function<QString(QWidget* parent, const QString& start)>& chooser();

public slots:
    void browse();

signals:
    void pathChanged(const QString& path);

private:
    QLineEdit* m_edit;
    QToolButton* m_browse;
};
