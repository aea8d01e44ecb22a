#pragma once
// The receiving end of window messages: a QObject on the UI thread with a handler for
// (message id, wParam, lParam) that returns a result. A window that takes messages owns one as a Qt
// child and hands its handle() to the workers that report to it.
//
// Either pass a handler function or derive and override handleMessage(). Exceptions thrown by a
// handler are caught here (they never reach Qt's event handling); the sender then gets 0.
// Destroying the target releases every worker still waiting on a send to it, with result 0.
// Do not delete the target from inside its own handler; use deleteLater().
#include "platform/messages/Messages.h"

#include <QObject>

#include <functional>

namespace plat {

class MessageInbox;

class MessageTarget : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<intptr_t(uint32_t msg, intptr_t wParam, intptr_t lParam)>;

    // Must be created on the UI thread; it stays there (moveToThread is not supported).
    explicit MessageTarget(QObject* parent = nullptr);
    explicit MessageTarget(Handler handler, QObject* parent = nullptr);
    ~MessageTarget() override;

    TargetHandle handle() const { return m_handle; }
    void setHandler(Handler handler) { m_handler = std::move(handler); }

protected:
    // The default runs the handler function, or answers 0 when there is none.
    virtual intptr_t handleMessage(uint32_t msg, intptr_t wParam, intptr_t lParam);
    bool event(QEvent* e) override;

private:
    friend class MessageInbox;
    intptr_t dispatch(uint32_t msg, intptr_t wParam, intptr_t lParam) noexcept;

    Handler m_handler;
    TargetHandle m_handle;
};

} // namespace plat
