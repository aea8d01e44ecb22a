#pragma once
// Thins out a worker's progress reports. A worker that sends a synchronous message per line or per
// block pays a thread round trip each time; for messages that only move a gauge or a counter the
// receiver cannot tell whether it saw every intermediate value. This class sends such a message at
// most once per interval for each kind, keeps the newest value of a held-back one, and sends the held
// values before any other message, on flush() and on destruction, so every state change and the
// final value still arrive, in order relative to everything that is not pure progress.
//
// A kind is the pair (message id, lParam): the program's worker messages carry their code in lParam
// and the value in wParam. Only messages whose wParam is a plain value may be called progress: a
// held-back wParam that pointed to the sender's data would be read after the data was gone.
// One instance per worker thread; it is not shared between threads.
#include "platform/messages/Messages.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace plat {

class ProgressCoalescer {
public:
    using Clock = std::chrono::steady_clock;
    using IsProgress = std::function<bool(uint32_t msg, intptr_t lParam)>;
    using Sender = std::function<intptr_t(uint32_t msg, intptr_t wParam, intptr_t lParam)>;

    ProgressCoalescer(TargetHandle target, IsProgress isProgress,
                      std::chrono::milliseconds interval = std::chrono::milliseconds(50));
    ~ProgressCoalescer();
    ProgressCoalescer(const ProgressCoalescer&) = delete;
    ProgressCoalescer& operator=(const ProgressCoalescer&) = delete;

    // Sends or holds back the message. A held-back message answers 0.
    intptr_t send(uint32_t msg, intptr_t wParam = 0, intptr_t lParam = 0);
    // Sends every held-back value now.
    void flush();

    // Test seams: where messages go (default: sendMessage to the target) and what time it is.
    void setSender(Sender sender) { m_send = std::move(sender); }
    void setClock(std::function<Clock::time_point()> now) { m_now = std::move(now); }

private:
    struct Kind {
        uint32_t msg;
        intptr_t lParam;
        Clock::time_point lastSent;
        bool held = false;
        intptr_t heldWParam = 0;
        uint64_t heldOrder = 0;   // when it was first held back, to send held values in order
    };
    void sendHeld(bool onlyDue);

    IsProgress m_isProgress;
    std::chrono::milliseconds m_interval;
    Sender m_send;
    std::function<Clock::time_point()> m_now;
    std::vector<Kind> m_kinds;
    uint64_t m_order = 0;
};

} // namespace plat
