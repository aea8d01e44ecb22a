#pragma once
// TfrmNewsgroups: subscribing to the groups of the current news server. The server's groups come
// from the list job (TNNTPThread) or from the server's group-list file; the user ticks groups into
// the download list and the upload list, each of which can be saved as a file of its own.
//
// The list job's lines arrive in batches; the names are collected unsorted and sorted once, without
// duplicates, when the list is complete. The tree is a model over the rows, so 300,000 groups fill
// it at once.
#include "core/PivoraThread.h"
#include "newsgroups/GroupRowsModel.h"
#include "platform/messages/MessageTarget.h"
#include "platform/strings/TextBlocks.h"
#include "usenet/NNTPThread.h"
#include "usenet/NewsGroupLists.h"

#include <QSet>
#include <QWidget>

#include <functional>
#include <vector>

class INewsgroupsHost;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStatusBar;
class QTimer;
class QTreeView;

class TfrmNewsgroups : public QWidget {
    Q_OBJECT
public:
    explicit TfrmNewsgroups(QWidget* owner = nullptr);
    ~TfrmNewsgroups() override;

    void SetHost(INewsgroupsHost* Host) { FHost = Host; }
    // The chooser of saved group lists (Load Server List).
    std::function<void()> ShowServerLists;
    // The save dialogs: the chosen path, "" on cancel. Kind is "dwn" or "upl".
    std::function<QString(const QString& Kind)> AskSavePath;

    void LoadDownloadLists();
    // The saved download lists (cbDownload): how many, and which is chosen (-1: none); the groups of
    // the chosen one (lbDownload), in the list's order.
    int DownloadListCount() const;
    int DownloadListIndex() const;
    QStringList DownloadGroups() const;
    void LoadUploadLists();
    // Reads the group-list file on a pool thread and shows it when read (ListReady() until then is
    // false); false when the file is missing, which starts a fetch instead.
    bool LoadGroupList(const QString& Path);
    QString ListFolder() const { return FListFolder; }

    void btnGetGroupsClick();
    void btnStopClick();
    void btnSaveDownloadClick();
    void btnSaveUploadClick();
    void btnCloseClick();
    // Rebuilds the rows from the filter; a long walk goes on in steps between events, so typing
    // never waits for it. FilterDone tells whether the rows are complete.
    void ApplyFilter();
    bool FilterDone() const { return FFilter.Done(); }
    // The fetched list is sorted and saved (Get Groups enabled again), and no list file is being
    // read.
    bool ListReady() const;
    void cbSubscribedClick();
    void cbDownloadChange();

    QString FServer;
    QStringList FAllGroups;
    bool FDownloadChanged = false;
    bool FUploadChanged = false;

    GroupRowsModel* Rows() const { return FRowsModel; }
    TNNTPThread* Thread() const { return FThread.get(); }

    QTreeView* vtGroups;
    QListWidget* lbDownload;
    QListWidget* lbUpload;
    QComboBox* cbDownload;
    QComboBox* cbUpload;
    QLineEdit* edtFilter;
    QCheckBox* cbMatchFromstart;
    QCheckBox* cbSubscribed;
    QComboBox* cbxNewsDirection;
    QPushButton* btnStop;
    QPushButton* btnGetGroups;
    QPushButton* btnChangeServer;
    QPushButton* btnSaveDownload;
    QPushButton* btnSaveUpload;
    QPushButton* btnLoadList;
    QPushButton* btnClose;
    QStatusBar* StatusBar;
    QLabel* StatusConnected;
    QLabel* StatusReceived;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    intptr_t WMNewsThread(int Code, intptr_t WParam);
    void FormShow();
    void StopThread();
    void SetJobButtons(bool Running);
    void ShowAllRows(bool Mark);
    void SetRows(const QStringList& Names, bool Checked = false);
    void StepFilter();
    void ListSorted(int Generation, QStringList Names, const QString& Written);
    void ListLoaded(int Generation, QStringList Names, std::vector<bool> Marks, const QStringList& Ticked,
                    const QString& Unreadable);
    bool SaveGroupList();
    void Checking(int Row, bool Checked);
    bool SaveListBox(QListWidget* Box, const QString& Kind, const QString& Prefix, const QString& Ext);

    INewsgroupsHost* FHost = nullptr;
    GroupRowsModel* FRowsModel;
    plat::MessageTarget FTarget;
    ThreadOwner<TNNTPThread> FThread;
    QList<TPostEntry> FItems;   // the list job posts nothing
    QStringList FListJobGroups;
    QString FListFolder;
    // The group-list file that failed to load: it is never written over by a tick.
    QString FUnreadableList;
    // The names of the list being received, case-folded: a name that comes again is passed over.
    ReceivedGroupNames FReceivedNames;
    plat::TextBlocks FNameText;   // the texts of the names received, in a few large blocks
    int FListGeneration = 0;
    bool FListLoading = false;   // a group-list file is being read
    bool FListFailed = false;    // the list job could not connect: it has no list
    GroupFilterRun FFilter;
    QTimer* FFilterTimer;
};

extern TfrmNewsgroups* frmNewsgroups;

// TfrmNewsGroupList: picks one of the saved group-list files and loads it into the newsgroup window.
class TfrmNewsGroupList : public QWidget {
    Q_OBJECT
public:
    explicit TfrmNewsGroupList(QWidget* owner = nullptr);
    ~TfrmNewsGroupList() override;

    void SetNewsgroups(TfrmNewsgroups* Window) { FNewsgroups = Window; }
    void FillList();
    void Button2Click();

    QListWidget* ListBox1;
    QPushButton* Button2;
    QPushButton* Button1;

protected:
    void showEvent(QShowEvent* e) override;

private:
    TfrmNewsgroups* FNewsgroups = nullptr;
};

extern TfrmNewsGroupList* frmNewsGroupList;
