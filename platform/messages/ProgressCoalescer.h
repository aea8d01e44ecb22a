#pragma once
// Thins out a worker's progress reports. A worker that sends a synchronous message per line or per
// block pays a thread round trip each time; for messages that only move a gauge or a counter the
// receiver cannot tell whether it saw every intermediate value. This class sends such a message at
// most once per interval for each kind, keeps the newest value of a held-back one, and sends the held
// values before any other message, on flush() and on destruction, so every state change and the
// final value still arrive, in order relative to everything that is not pure progress.
//
// A field that shows only the newest text (a status line, the article being fetched) is thinned the
// same way through sendLatestText: a held-back text is kept here and sent, as a NUL-terminated copy
// that lives for the duration of the send, in its turn. Such a kind is apart from the same pair
// sent through send(), which is never held back unless the predicate says so.
//
// A kind is the pair (message id, lParam): the program's worker messages carry their code in lParam
// and the value in wParam. Only messages whose wParam is a plain value may be called progress: a
// held-back wParam that pointed to the sender's data would be read after the data was gone.
// One instance per worker thread; it is not shared between threads.
#include "platform/messages/Messages.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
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
    // Sends or holds back a plain value as progress, whatever the predicate says of the pair.
    intptr_t sendLatest(uint32_t msg, intptr_t wParam, intptr_t lParam);
    // Sends or holds back a text whose newest value is all that counts; wParam points to its bytes,
    // NUL-terminated.
    intptr_t sendLatestText(uint32_t msg, std::string_view text, intptr_t lParam);
    // Sends every held-back value now.
    void flush();

    // Test seams: where messages go (default: sendMessage to the target) and what time it is.
    void setSender(Sender sender) { m_send = std::move(sender); }
    void setClock(std::function<Clock::time_point()> now) { m_now = std::move(now); }

private:
    enum class Payload : uint8_t { Value, Latest, Text };
    struct Kind {
        uint32_t msg = 0;
        intptr_t lParam = 0;
        Payload payload = Payload::Value;
        Clock::time_point lastSent;
        bool held = false;
        intptr_t heldWParam = 0;
        uint64_t heldOrder = 0;   // when it was first held back, to send held values in order
        std::string heldText;
    };
    // Sends the message now or holds it back; a held text is copied by keep.
    intptr_t thin(uint32_t msg, intptr_t wParam, intptr_t lParam, Payload payload, const std::function<void(Kind&)>& keep);
    void sendHeld(bool onlyDue);

    IsProgress m_isProgress;
    std::chrono::milliseconds m_interval;
    Sender m_send;
    std::function<Clock::time_point()> m_now;
    std::vector<Kind> m_kinds;
    uint64_t m_order = 0;
};

} // namespace plat
