#pragma once
// The memory the thumbnail workers may hold at once for their decodes. A worker reserves what its
// decode will need (the file's bytes and the decoded picture) before it allocates, and waits while
// the others' reservations leave too little; so a folder of huge pictures makes the workers take
// turns instead of holding one full decode each. A reservation larger than the whole budget is
// granted when nothing else is reserved, so no picture waits forever.
#include <condition_variable>
#include <cstdint>
#include <mutex>

class TThumbnailByteBudget {
public:
    explicit TThumbnailByteBudget(int64_t Capacity) : FCapacity(Capacity) {}

    // Blocks until Bytes fit (or nothing else is reserved), then reserves them.
    void Acquire(int64_t Bytes);
    void Release(int64_t Bytes);

    int64_t Capacity() const { return FCapacity; }
    int64_t InUse() const;
    // The largest sum reserved at once, and how often a worker had to wait.
    int64_t Peak() const;
    int Waits() const;

    // Holds a reservation for the life of the object.
    class Reservation {
    public:
        Reservation() = default;
        Reservation(TThumbnailByteBudget* Budget, int64_t Bytes);
        ~Reservation();
        Reservation(const Reservation&) = delete;
        Reservation& operator=(const Reservation&) = delete;
        // Releases what is held and reserves Bytes (0 gives back everything).
        void Reset(int64_t Bytes);

    private:
        TThumbnailByteBudget* FBudget = nullptr;
        int64_t FBytes = 0;
    };

private:
    const int64_t FCapacity;
    mutable std::mutex FLock;
    std::condition_variable FFreed;
    int64_t FInUse = 0;
    int64_t FPeak = 0;
    int FWaits = 0;
};
