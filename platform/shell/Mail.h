#pragma once
// A new message in the desktop's mail program, through xdg-email: subject, body, one attachment and
// one recipient; the user completes and sends it there. The sender and display names cannot be
// passed this way.
//
// The result comes back later (xdg-email can wait while the mail program it started runs): 0 when
// the mail program took the message, -1 when xdg-email is not installed, otherwise its exit code
// (3: no mail program and no browser could take it). A cancel inside the mail program is not seen.
#include <QString>
#include <QStringList>

#include <functional>

namespace plat {

struct MailMessage {
    QString subject;
    QString body;
    QString attachment;          // a file path, or empty
    QString recipientAddress;    // empty, or one address
};

// xdg-email's arguments for the message. A recipient that could be read as an option (a leading
// "-"), holds control characters or is no address is left out; the user fills it in.
QStringList mailArguments(const MailMessage& message);

// Hands the message to xdg-email and returns at once; Finished gets the result on this thread.
void sendMail(const MailMessage& message, std::function<void(int Result)> Finished);
// Messages handed over whose result has not come back yet.
int mailsInFlight();

} // namespace plat
