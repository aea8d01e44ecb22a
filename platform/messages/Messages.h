#pragma once
// Window messages between worker threads and the user-interface thread.
//
// A message is an id and two integer parameters, sent to a MessageTarget by its handle:
//   postMessage   queues the message and returns at once; messages posted from one thread are handled
//                 in the order they were posted (FIFO), by the target's normal event handling.
//   sendMessage   on the target's own (UI) thread calls the handler directly; from any other thread
//                 the message goes into the UI thread's inbox and the caller blocks until the handler
//                 has returned, so texts and records the sender points to stay valid for the call.
//   waitServingSends
//                 lets the UI thread wait for something a worker does (a thread ending) while still
//                 answering the messages workers send. It serves nothing else: no user input, no
//                 posted events, no timers, no painting from the event loop. A plain blocking wait
//                 would deadlock against a worker stuck in sendMessage; a processEvents loop would let
//                 the user click again while the program is shutting something down.
//
// Handles rather than pointers are what worker threads keep: a target may be destroyed at any time on
// the UI thread, and a send to a handle that no longer names a target simply returns 0 (as does a send
// that was waiting when its target went away).
#include <cstddef>
#include <cstdint>
#include <functional>

namespace plat {

// Message ids the program shares with its peers and its own windows.
constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_USER = 0x0400;

// Identifies a MessageTarget. 0 names no target; ids are never reused within one process.
struct TargetHandle {
    uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
    friend bool operator==(TargetHandle, TargetHandle) = default;
};

// Queues the message for the target. Returns false when the handle names no live target.
// Callable from any thread.
bool postMessage(TargetHandle target, uint32_t msg, intptr_t wParam = 0, intptr_t lParam = 0);

// Delivers the message and returns the handler's result; 0 when the handle names no live target or
// the target was destroyed before it could answer. Callable from any thread.
intptr_t sendMessage(TargetHandle target, uint32_t msg, intptr_t wParam = 0, intptr_t lParam = 0);

// Waits until done() is true or timeoutMs has passed (negative: no limit); returns done()'s last
// answer. On the UI thread the messages other threads send are handled meanwhile, and nothing else.
// done() is evaluated on the calling thread after every served message and after every
// wakeServingWait(); whatever it reads must be safe to read across threads (atomics).
bool waitServingSends(const std::function<bool()>& done, int timeoutMs = -1);

// Makes waiting threads re-evaluate their condition now (a worker calls it when it ends).
void wakeServingWait();

// Handles the messages already waiting in the inbox (UI thread only; elsewhere it does nothing).
// The event loop does this by itself; it is here for code that blocks the UI thread in other ways.
void serveSentMessages();

// How many sends from other threads are waiting in the inbox (diagnostics and tests).
std::size_t pendingSendCount();

// True on the thread that runs the application's event loop (the thread every target lives on).
bool isUiThread();

} // namespace plat
