#pragma once

#include <array>
#include <atomic>
#include <cstdint>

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
        // Counted after the record is in the middle: a reader that read the count before its
        // take() has taken every record the count includes.
        published.fetch_add(1, std::memory_order_acq_rel);
    }

    // Records published so far (any thread). An owner that must know whether the reader has
    // dealt with everything published keeps the count the reader read before its last take.
    std::uint32_t publishedCount() const { return published.load(std::memory_order_acquire); }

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
    std::atomic<std::uint32_t> published { 0 };
};
