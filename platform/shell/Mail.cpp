/*
 * Builds xdg-email's arguments from a MailMessage and starts xdg-email watched, counting the
 * messages whose result is pending. sendMail raises the counter first, and the single completion
 * callback lowers it whether xdg-email ran or was missing.
 */
#include "platform/shell/Mail.h"

#include "platform/shell/Launcher.h"

#include <QStandardPaths>
#include <QTimer>

#include <atomic>

namespace plat {

namespace {

std::atomic<int> gInFlight{0};

bool usableAddress(const QString& address)
{
    // xdg-email could read a leading '-' as an option, so such an address is never passed.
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
    // The recipient comes last, after all options.
    if (usableAddress(message.recipientAddress))
        args << message.recipientAddress;
    return args;
}

void sendMail(const MailMessage& message, std::function<void(int)> Finished)
{
    ++gInFlight;
    auto done = [f = std::move(Finished)](int result) {
        --gInFlight;
        if (f)
            f(result);
    };
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (program.isEmpty()) {
        // A missing xdg-email still reports through the event loop, so Finished never runs inside
        // sendMail.
        QTimer::singleShot(0, [done] { done(-1); });
        return;
    }
    processLauncher().startWatched(program, mailArguments(message), std::move(done));
}

int mailsInFlight()
{
    return gInFlight;
}

} // namespace plat
