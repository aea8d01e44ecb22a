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
    const auto now = m_now();
    auto it = std::find_if(m_kinds.begin(), m_kinds.end(),
                           [&](const Kind& k) { return k.msg == msg && k.lParam == lParam; });
    if (it == m_kinds.end()) {
        m_kinds.push_back(Kind{msg, lParam, now, false, 0, 0});
        sendHeld(true);
        return m_send(msg, wParam, lParam);
    }
    if (now - it->lastSent >= m_interval) {
        it->held = false;
        it->lastSent = now;
        sendHeld(true);
        return m_send(msg, wParam, lParam);
    }
    if (!it->held)
        it->heldOrder = m_order++;
    it->held = true;
    it->heldWParam = wParam;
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
        for (Kind& k : m_kinds)
            if (k.held && (!onlyDue || now - k.lastSent >= m_interval) && (!next || k.heldOrder < next->heldOrder))
                next = &k;
        if (!next)
            return;
        next->held = false;
        next->lastSent = now;
        m_send(next->msg, next->heldWParam, next->lParam);
    }
}

} // namespace plat
