#pragma once
// A new mail message in the desktop's mail program, for the mailed files and the About box's link.
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

struct TMailRecipient {
    QString Name;
    QString Address;    // "SMTP:" and the address
};

// The message as the mail program gets it: the originator only with a sender address, one recipient
// only with a recipient address (the name falls back to the address), one attachment with a path.
struct TMailMessage {
    QString Subject;
    QString NoteText;
    std::vector<TMailRecipient> Originator;
    std::vector<TMailRecipient> Recipients;
    QStringList Files;
};

TMailMessage BuildMailMessage(const QString& Subject, const QString& Body, const QString& Attachment,
                              const QString& SenderName, const QString& SenderAddress, const QString& RecipientName,
                              const QString& RecipientAddress);

// Opens the message in the mail program and returns at once; Done gets 0 when the mail program took
// it, -1 when there is no way to hand it over (no xdg-email), else xdg-email's exit code. The sender
// and the names are not passed on: the desktop's mail hand-over has no place for them.
void SendMail(const QString& Subject, const QString& Body, const QString& Attachment, const QString& SenderName,
              const QString& SenderAddress, const QString& RecipientName, const QString& RecipientAddress,
              std::function<void(int Result)> Done);

// What a result other than 0 shows.
inline const QString kNoMailClientText = QStringLiteral("No MAPI email client found");
