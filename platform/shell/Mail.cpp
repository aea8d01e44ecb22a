#include "platform/shell/Mail.h"

#include "platform/shell/Launcher.h"

#include <QStandardPaths>
#include <QTimer>

namespace plat {

namespace {

bool usableAddress(const QString& address)
{
    if (address.isEmpty() || address.startsWith(QLatin1Char('-')) || !address.contains(QLatin1Char('@')))
        return false;
    for (const QChar c : address)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
            c.category() == QChar::Separator_Paragraph)
            return false;
    return true;
}

} // namespace

QStringList mailArguments(const MailMessage& message)
{
    QStringList args{QStringLiteral("--utf8")};
    // xdg-email refuses an empty subject or body, so those are left out.
    if (!message.subject.isEmpty())
        args << QStringLiteral("--subject") << message.subject;
    if (!message.body.isEmpty())
        args << QStringLiteral("--body") << message.body;
    if (!message.attachment.isEmpty())
        args << QStringLiteral("--attach") << message.attachment;
    if (usableAddress(message.recipientAddress))
        args << message.recipientAddress;
    return args;
}

void sendMail(const MailMessage& message, std::function<void(int)> Finished)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (program.isEmpty()) {
        QTimer::singleShot(0, [f = std::move(Finished)] {
            if (f)
                f(-1);
        });
        return;
    }
    processLauncher().startWatched(program, mailArguments(message), std::move(Finished));
}

} // namespace plat
