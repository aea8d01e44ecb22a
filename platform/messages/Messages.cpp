/*
 * Forwards each public message call to the process-wide inbox, and tells the UI thread from others
 * by comparing with the application object's thread.
 */
#include "platform/messages/Messages.h"

#include "platform/messages/MessageInbox.h"

#include <QCoreApplication>
#include <QThread>

namespace plat {

bool postMessage(TargetHandle target, uint32_t msg, intptr_t wParam, intptr_t lParam)
{
    return MessageInbox::instance().post(target, msg, wParam, lParam);
}

intptr_t sendMessage(TargetHandle target, uint32_t msg, intptr_t wParam, intptr_t lParam)
{
    return MessageInbox::instance().send(target, msg, wParam, lParam);
}

bool waitServingSends(const std::function<bool()>& done, int timeoutMs)
{
    return MessageInbox::instance().wait(done, timeoutMs);
}

void wakeServingWait()
{
    MessageInbox::instance().wake();
}

void serveSentMessages()
{
    MessageInbox::instance().serve();
}

std::size_t pendingSendCount()
{
    return MessageInbox::instance().pendingCount();
}

bool isUiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    // Without a QCoreApplication no thread counts as the UI thread, so serving sent messages does
    // nothing and waits serve no sends.
    return app && QThread::currentThread() == app->thread();
}

} // namespace plat
