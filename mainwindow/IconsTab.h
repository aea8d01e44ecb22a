#pragma once
// The "Icons" page: every image of the displayed icon file in a list ("32x32, 16-color" beside the
// image at its decoded size), several of which can be chosen and saved, each as an icon file of
// its own, through the list's popup "Save selected Icons".
//
// A saved file is a byte copy of the image: the source's reserved and type words, a count of 1,
// the source's directory entry bytes 6-17, the offset 22, and the image's bytes as read. It is
// written to a temporary beside the target and renamed over it. A failure on one file does not
// stop the others; one message at the end names the files that were not written.
#include "core/IconObj.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;
class QListWidget;
class TfrmMain;

class TIconsTab : public QObject {
    Q_OBJECT
public:
    explicit TIconsTab(TfrmMain* Main);
    ~TIconsTab() override;

    // The display shows an icon file: the page comes to the front and lists its images.
    void LoadIconList(const QString& Path);
    // "Save selected Icons".
    void TBItem7Click();

    // The text and height of entry I's item.
    static QString ItemText(const TIconDirEntry& Entry);
    static int ItemHeight(const TIconDirEntry& Entry);
    // The one-image icon file of entry I; empty when the object holds no bytes for it.
    static QByteArray SingleIconFile(const TIconObj& Icons, int I);

    const TIconObj& IconFile() const { return FIconFile; }
    QListWidget* lbIcons() const { return FList; }

    // The save dialog ("Extract Icons", starting in Folder): the chosen file, "" when cancelled.
    // Tests replace it.
    std::function<QString(const QString& Folder)> SaveIconDlg;

private:
    TfrmMain* FMain;
    QLabel* FPanel1 = nullptr;
    QListWidget* FList = nullptr;
    TIconObj FIconFile;
};
