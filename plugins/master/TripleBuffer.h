#pragma once

#include <array>
#include <atomic>

// Hands whole records from one writer thread to one reader thread without locks, waits or
// torn reads: the writer fills a slot of its own and swaps it into the middle; the reader
// swaps the middle out only when something new arrived. A record being copied can never be
// overwritten, however fast the writer publishes.
template <typename Record>
class TripleBuffer
{
public:
    // Writer: the slot to fill, then publish().
    Record& writeSlot() { return slots[static_cast<size_t>(writerIndex)]; }
    void publish()
    {
        writerIndex = middle.exchange(writerIndex | freshFlag, std::memory_order_acq_rel) & indexMask;
    }

    // Reader: takes the newest published record; false (record untouched) when none is new.
    bool take(Record& record)
    {
        if ((middle.load(std::memory_order_relaxed) & freshFlag) == 0)
            return false;
        readerIndex = middle.exchange(readerIndex, std::memory_order_acq_rel) & indexMask;
        record = slots[static_cast<size_t>(readerIndex)];
        return true;
    }

private:
    static constexpr int indexMask = 3;
    static constexpr int freshFlag = 4;

    std::array<Record, 3> slots {};
    int writerIndex = 0;
    int readerIndex = 1;
    std::atomic<int> middle { 2 };
};
