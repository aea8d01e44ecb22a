/*
 * Builds the message with BuildMailMessage, then hands plat::sendMail only the subject, the body,
 * the first attachment and the first recipient's address. The originator and the names stay behind
 * in the TMailMessage.
 */
#include "mainwindow/SendMail.h"

#include "platform/shell/Mail.h"

namespace {

const QString kSmtp = QStringLiteral("SMTP:");

} // namespace

TMailMessage BuildMailMessage(const QString& Subject, const QString& Body, const QString& Attachment,
                              const QString& SenderName, const QString& SenderAddress, const QString& RecipientName,
                              const QString& RecipientAddress)
{
    TMailMessage m;
    m.Subject = Subject;
    m.NoteText = Body;
    if (!SenderAddress.isEmpty())
        m.Originator.push_back({SenderName.isEmpty() ? SenderAddress : SenderName, kSmtp + SenderAddress});
    if (!RecipientAddress.isEmpty())
        m.Recipients.push_back({RecipientName.isEmpty() ? RecipientAddress : RecipientName, kSmtp + RecipientAddress});
    if (!Attachment.isEmpty())
        m.Files << Attachment;
    return m;
}

void SendMail(const QString& Subject, const QString& Body, const QString& Attachment, const QString& SenderName,
              const QString& SenderAddress, const QString& RecipientName, const QString& RecipientAddress,
              std::function<void(int)> Done)
{
    const TMailMessage m =
        BuildMailMessage(Subject, Body, Attachment, SenderName, SenderAddress, RecipientName, RecipientAddress);
    plat::MailMessage out;
    out.subject = m.Subject;
    out.body = m.NoteText;
    // Without an attachment or a recipient, those fields of out keep their defaults.
    if (!m.Files.isEmpty())
        out.attachment = m.Files.first();
    if (!m.Recipients.empty())
        out.recipientAddress = m.Recipients.front().Address.mid(kSmtp.size());
    plat::sendMail(out, std::move(Done));
}
