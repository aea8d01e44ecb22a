/*
 * Registers each target with the inbox for its lifetime, routes the inbox's own events to it, and
 * runs its handler so that no exception escapes to Qt or to a blocked sender.
 */
#include "platform/messages/MessageTarget.h"

#include "platform/messages/MessageInbox.h"

#include <QtGlobal>

#include <exception>

namespace plat {

MessageTarget::MessageTarget(QObject* parent)
    : MessageTarget(Handler{}, parent)
{
}

MessageTarget::MessageTarget(Handler handler, QObject* parent)
    : QObject(parent)
    , m_handler(std::move(handler))
{
    Q_ASSERT(isUiThread());
    m_handle = MessageInbox::instance().add(this);
}

MessageTarget::~MessageTarget()
{
    // Unregisters first, so later posts and sends to the handle fail, and answers senders still
    // waiting on it with 0.
    MessageInbox::instance().remove(m_handle);
}

intptr_t MessageTarget::handleMessage(uint32_t msg, intptr_t wParam, intptr_t lParam)
{
    return m_handler ? m_handler(msg, wParam, lParam) : 0;
}

bool MessageTarget::event(QEvent* e)
{
    if (MessageInbox::instance().deliver(*this, e))
        return true;
    return QObject::event(e);
}

intptr_t MessageTarget::dispatch(uint32_t msg, intptr_t wParam, intptr_t lParam) noexcept
{
    try {
        return handleMessage(msg, wParam, lParam);
    } catch (const std::exception& ex) {
        qWarning("message 0x%x: handler failed: %s", msg, ex.what());
    } catch (...) {
        qWarning("message 0x%x: handler failed", msg);
    }
    // A failed handler answers 0, as a missing target does.
    return 0;
}

} // namespace plat
