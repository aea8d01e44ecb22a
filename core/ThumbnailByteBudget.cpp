/*
 * Keeps a mutex-guarded byte count that Acquire raises, waiting on a condition variable when
 * needed, and Release lowers, waking every waiter to check again. Reservation pairs one Acquire
 * with its Release, so a worker's bytes return when the object goes.
 */
#include "core/ThumbnailByteBudget.h"

#include <algorithm>

void TThumbnailByteBudget::Acquire(int64_t Bytes)
{
    if (Bytes <= 0)
        return;
    std::unique_lock lock(FLock);
    // When nothing is reserved any size fits, so a request of 300 MB against a 256 MB capacity
    // waits only until FInUse reaches 0.
    const auto fits = [&] { return FInUse == 0 || FInUse + Bytes <= FCapacity; };
    if (!fits()) {
        ++FWaits;
        FFreed.wait(lock, fits);
    }
    FInUse += Bytes;
    FPeak = std::max(FPeak, FInUse);
}

void TThumbnailByteBudget::Release(int64_t Bytes)
{
    if (Bytes <= 0)
        return;
    {
        std::lock_guard lock(FLock);
        // Clamped at zero so the count cannot go negative.
        FInUse = std::max<int64_t>(FInUse - Bytes, 0);
    }
    FFreed.notify_all();
}

int64_t TThumbnailByteBudget::InUse() const
{
    std::lock_guard lock(FLock);
    return FInUse;
}

int64_t TThumbnailByteBudget::Peak() const
{
    std::lock_guard lock(FLock);
    return FPeak;
}

int TThumbnailByteBudget::Waits() const
{
    std::lock_guard lock(FLock);
    return FWaits;
}

TThumbnailByteBudget::Reservation::Reservation(TThumbnailByteBudget* Budget, int64_t Bytes)
    : FBudget(Budget)
{
    Reset(Bytes);
}

TThumbnailByteBudget::Reservation::~Reservation()
{
    Reset(0);
}

void TThumbnailByteBudget::Reservation::Reset(int64_t Bytes)
{
    if (!FBudget)
        return;
    // Given back first: a worker that holds a reservation and waits for a larger one while others
    // do the same would wait for ever.
    FBudget->Release(FBytes);
    FBytes = 0;
    FBudget->Acquire(Bytes);
    FBytes = Bytes > 0 ? Bytes : 0;
}
