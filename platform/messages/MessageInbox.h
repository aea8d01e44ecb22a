#pragma once
// The process-wide bookkeeping behind Messages.h: which handles name live targets, and the inbox of
// messages other threads have sent to the UI thread and are blocked on. Use the functions in
// Messages.h; this class is their implementation.
//
// One mutex guards the target table and the inbox. A blocked sender waits on its own condition
// variable, which the UI thread signals under that mutex once the result is in place (or the target
// is gone), so the sender's record never outlives its use.
#include "platform/messages/Messages.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <unordered_map>

class QEvent;
class QThread;

namespace plat {

class MessageTarget;

class MessageInbox {
public:
    static MessageInbox& instance();

    TargetHandle add(MessageTarget* target);
    void remove(TargetHandle handle);

    bool post(TargetHandle target, uint32_t msg, intptr_t wParam, intptr_t lParam);
    intptr_t send(TargetHandle target, uint32_t msg, intptr_t wParam, intptr_t lParam);
    bool wait(const std::function<bool()>& done, int timeoutMs);
    void wake();
    void serve();
    std::size_t pendingCount();

    // Called by MessageTarget::event: handles the inbox's own event types, false for any other.
    bool deliver(MessageTarget& target, QEvent* e);

private:
    struct PendingSend {
        uint64_t target = 0;
        uint32_t msg = 0;
        intptr_t wParam = 0;
        intptr_t lParam = 0;
        intptr_t result = 0;
        bool done = false;
        std::condition_variable answered;
    };
    struct Entry {
        MessageTarget* target = nullptr;
        QThread* thread = nullptr;
    };

    MessageInbox() = default;
    static void finish(PendingSend& p, intptr_t result);   // with m_mutex held

    std::mutex m_mutex;
    std::condition_variable m_changed;   // a send arrived or wake() was called
    std::unordered_map<uint64_t, Entry> m_targets;
    std::deque<PendingSend*> m_inbox;
    uint64_t m_nextId = 1;
    uint64_t m_generation = 0;   // counts wake() calls, so a waiter cannot miss one
};

} // namespace plat
