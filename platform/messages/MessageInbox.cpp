#include "platform/messages/MessageInbox.h"

#include "platform/messages/MessageTarget.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <algorithm>
#include <chrono>

namespace plat {

namespace {

// A posted message, handled by the target's event().
class PostedMessageEvent : public QEvent {
public:
    static Type kind()
    {
        static const Type type = Type(registerEventType());
        return type;
    }
    PostedMessageEvent(uint32_t m, intptr_t w, intptr_t l)
        : QEvent(kind()), msg(m), wParam(w), lParam(l) {}
    const uint32_t msg;
    const intptr_t wParam;
    const intptr_t lParam;
};

// Tells the UI thread's event loop that the inbox has sends waiting.
class InboxWakeEvent : public QEvent {
public:
    static Type kind()
    {
        static const Type type = Type(registerEventType());
        return type;
    }
    InboxWakeEvent() : QEvent(kind()) {}
};

// Even a condition whose change nobody announces with wake() is seen within this time.
constexpr auto kRecheck = std::chrono::milliseconds(50);

} // namespace

MessageInbox& MessageInbox::instance()
{
    static MessageInbox inbox;
    return inbox;
}

TargetHandle MessageInbox::add(MessageTarget* target)
{
    // Make sure the event types exist before any worker can post one.
    PostedMessageEvent::kind();
    InboxWakeEvent::kind();
    std::lock_guard lock(m_mutex);
    const uint64_t id = m_nextId++;
    m_targets.emplace(id, Entry{target, target->thread()});
    return TargetHandle{id};
}

void MessageInbox::remove(TargetHandle handle)
{
    std::lock_guard lock(m_mutex);
    m_targets.erase(handle.id);
    auto gone = std::stable_partition(m_inbox.begin(), m_inbox.end(),
                                      [&](PendingSend* p) { return p->target != handle.id; });
    for (auto it = gone; it != m_inbox.end(); ++it)
        finish(**it, 0);
    m_inbox.erase(gone, m_inbox.end());
}

void MessageInbox::finish(PendingSend& p, intptr_t result)
{
    p.result = result;
    p.done = true;
    p.answered.notify_one();
}

bool MessageInbox::post(TargetHandle target, uint32_t msg, intptr_t wParam, intptr_t lParam)
{
    // Posting under the lock keeps the target from being destroyed in between; Qt drops the
    // events still queued for a receiver when it is destroyed.
    std::lock_guard lock(m_mutex);
    const auto it = m_targets.find(target.id);
    if (it == m_targets.end())
        return false;
    QCoreApplication::postEvent(it->second.target, new PostedMessageEvent(msg, wParam, lParam));
    return true;
}

intptr_t MessageInbox::send(TargetHandle target, uint32_t msg, intptr_t wParam, intptr_t lParam)
{
    std::unique_lock lock(m_mutex);
    const auto it = m_targets.find(target.id);
    if (it == m_targets.end())
        return 0;
    if (it->second.thread == QThread::currentThread()) {
        // Same thread: a plain call. Only this thread can destroy the target, so it stays alive.
        MessageTarget* t = it->second.target;
        lock.unlock();
        return t->dispatch(msg, wParam, lParam);
    }
    PendingSend p;
    p.target = target.id;
    p.msg = msg;
    p.wParam = wParam;
    p.lParam = lParam;
    m_inbox.push_back(&p);
    // A serving wait picks the send up through m_changed; the normal event loop through the wake
    // event, which goes ahead of posted messages as sent messages do. Each send brings its own wake
    // event to its own target, so a wake event dropped with a destroyed target strands no other
    // send; a wake event that finds the inbox already served does nothing.
    QCoreApplication::postEvent(it->second.target, new InboxWakeEvent, Qt::HighEventPriority);
    m_changed.notify_all();
    p.answered.wait(lock, [&] { return p.done; });
    return p.result;
}

void MessageInbox::serve()
{
    if (!isUiThread())
        return;
    for (;;) {
        std::unique_lock lock(m_mutex);
        if (m_inbox.empty())
            return;
        PendingSend* p = m_inbox.front();
        m_inbox.pop_front();
        // The entry exists: remove() takes a target's sends out of the inbox together with it.
        MessageTarget* t = m_targets.at(p->target).target;
        lock.unlock();
        // The sender stays blocked until finish(), so *p stays valid even if the handler destroys
        // the target or serves further sends itself.
        const intptr_t result = t->dispatch(p->msg, p->wParam, p->lParam);
        lock.lock();
        finish(*p, result);
    }
}

bool MessageInbox::wait(const std::function<bool()>& done, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const bool ui = isUiThread();
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        if (ui)
            serve();
        uint64_t generation;
        {
            std::lock_guard lock(m_mutex);
            generation = m_generation;
        }
        // Read the generation before testing: a wake() after this test changes it, so the wait
        // below returns at once instead of sleeping through it.
        if (done())
            return true;
        const auto now = Clock::now();
        if (timeoutMs >= 0 && now >= deadline)
            return false;
        auto until = now + kRecheck;
        if (timeoutMs >= 0)
            until = std::min(until, deadline);
        std::unique_lock lock(m_mutex);
        m_changed.wait_until(lock, until, [&] {
            return m_generation != generation || (ui && !m_inbox.empty());
        });
    }
}

void MessageInbox::wake()
{
    std::lock_guard lock(m_mutex);
    ++m_generation;
    m_changed.notify_all();
}

std::size_t MessageInbox::pendingCount()
{
    std::lock_guard lock(m_mutex);
    return m_inbox.size();
}

bool MessageInbox::deliver(MessageTarget& target, QEvent* e)
{
    // The event may have been made on a worker thread, which posted it while holding m_mutex.
    // Qt's own hand-over orders that already, but through futexes a thread sanitizer cannot see
    // in an uninstrumented Qt; taking the mutex once makes the order visible to it too.
    { std::lock_guard lock(m_mutex); }
    if (e->type() == PostedMessageEvent::kind()) {
        const auto* m = static_cast<PostedMessageEvent*>(e);
        target.dispatch(m->msg, m->wParam, m->lParam);
        return true;
    }
    if (e->type() == InboxWakeEvent::kind()) {
        serve();
        return true;
    }
    return false;
}

} // namespace plat
