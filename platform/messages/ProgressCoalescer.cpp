/*
 * Thins repeated progress messages for each kind, meaning the message id, the lParam and how the
 * value is carried. thin finds the kind in m_kinds and sends at once if the kind is new or its
 * interval has passed; otherwise it keeps the newest value and answers 0. sendHeld sends held
 * values in the order they were first held. Non-progress messages and the destructor flush first,
 * so held values arrive before them.
 */
#include "platform/messages/ProgressCoalescer.h"

#include <algorithm>

namespace plat {

ProgressCoalescer::ProgressCoalescer(TargetHandle target, IsProgress isProgress, std::chrono::milliseconds interval)
    : m_isProgress(std::move(isProgress))
    , m_interval(interval)
    , m_send([target](uint32_t msg, intptr_t w, intptr_t l) { return sendMessage(target, msg, w, l); })
    , m_now([] { return Clock::now(); })
{
}

ProgressCoalescer::~ProgressCoalescer()
{
    flush();
}

intptr_t ProgressCoalescer::send(uint32_t msg, intptr_t wParam, intptr_t lParam)
{
    if (!m_isProgress(msg, lParam)) {
        flush();
        return m_send(msg, wParam, lParam);
    }
    return thin(msg, wParam, lParam, Payload::Value, [wParam](Kind& k) { k.heldWParam = wParam; });
}

intptr_t ProgressCoalescer::sendLatest(uint32_t msg, intptr_t wParam, intptr_t lParam)
{
    return thin(msg, wParam, lParam, Payload::Latest, [wParam](Kind& k) { k.heldWParam = wParam; });
}

intptr_t ProgressCoalescer::sendLatestText(uint32_t msg, std::string_view text, intptr_t lParam)
{
    // When the message is due, thin sends this copy's pointer, and the copy lives until thin
    // returns; a held text is copied into the kind by keep.
    const std::string now(text);   // NUL-terminated for the receiver
    return thin(msg, reinterpret_cast<intptr_t>(now.c_str()), lParam, Payload::Text,
                [&](Kind& k) { k.heldText = now; });
}

intptr_t ProgressCoalescer::thin(uint32_t msg, intptr_t wParam, intptr_t lParam, Payload payload,
                                 const std::function<void(Kind&)>& keep)
{
    const auto now = m_now();
    auto it = std::find_if(m_kinds.begin(), m_kinds.end(), [&](const Kind& k) {
        return k.msg == msg && k.lParam == lParam && k.payload == payload;
    });
    if (it == m_kinds.end()) {
        Kind k;
        k.msg = msg;
        k.lParam = lParam;
        k.payload = payload;
        k.lastSent = now;
        m_kinds.push_back(std::move(k));
        sendHeld(true);
        return m_send(msg, wParam, lParam);
    }
    // The new value replaces any held one, so held is cleared first. With a 50 ms interval: sent
    // at 0, held at 30, sent directly at 60.
    if (now - it->lastSent >= m_interval) {
        it->held = false;
        it->lastSent = now;
        sendHeld(true);
        return m_send(msg, wParam, lParam);
    }
    // The order is taken only on the first hold, so a kind that is updated again keeps its place
    // among held kinds.
    if (!it->held)
        it->heldOrder = m_order++;
    it->held = true;
    keep(*it);
    // The kind just held is not yet due, so only other kinds' due values go out here.
    sendHeld(true);
    return 0;
}

void ProgressCoalescer::flush()
{
    sendHeld(false);
}

void ProgressCoalescer::sendHeld(bool onlyDue)
{
    const auto now = m_now();
    for (;;) {
        Kind* next = nullptr;
        // Picks the qualifying kind that was held longest ago; the outer loop repeats until none
        // is left.
        for (Kind& k : m_kinds)
            if (k.held && (!onlyDue || now - k.lastSent >= m_interval) && (!next || k.heldOrder < next->heldOrder))
                next = &k;
        if (!next)
            return;
        next->held = false;
        next->lastSent = now;
        intptr_t w = next->heldWParam;
        // A Text kind sends a pointer to its stored copy, which stays in m_kinds for the whole
        // send.
        if (next->payload == Payload::Text)
            w = reinterpret_cast<intptr_t>(next->heldText.c_str());
        m_send(next->msg, w, next->lParam);
    }
}

} // namespace plat
