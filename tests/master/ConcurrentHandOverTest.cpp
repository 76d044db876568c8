// The two lock-free hand-overs of the chain-mastering processor, checked for what they promise
// while the writer publishes as fast as it can: every record a reader gets is one the writer
// published whole, never older than the one before, and the last one published is not lost.
// Run under ThreadSanitizer by the test script.

#include "SequenceLock.h"
#include "TripleBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace
{
// Every field carries the record's number: a torn copy shows as unequal fields.
struct Record
{
    std::array<std::uint64_t, 24> fields {};
};

bool consistent(const Record& r)
{
    for (auto f : r.fields)
        if (f != r.fields[0])
            return false;
    return true;
}

constexpr std::uint64_t recordsToPublish = 200000;
} // namespace

TEST(ConcurrentTripleBuffer, EveryTakenRecordIsWholeNewerAndTheLastIsKept)
{
    TripleBuffer<Record> buffer;
    std::atomic<bool> done { false };
    std::atomic<std::uint64_t> takes { 0 }, published { 0 };
    // The writer keeps going until the reader has taken many records mid-stream.
    std::thread writer([&] {
        std::uint64_t n = 0;
        while (n < recordsToPublish || takes.load() < 1000)
        {
            buffer.writeSlot().fields.fill(++n);
            buffer.publish();
        }
        published = n;
        done = true;
    });

    std::uint64_t last = 0, torn = 0, older = 0;
    Record r;
    auto check = [&] {
        ++takes;
        torn += consistent(r) ? 0 : 1;
        older += r.fields[0] > last ? 0 : 1;
        last = r.fields[0];
    };
    while (! done)
        if (buffer.take(r))
            check();
    writer.join();
    if (buffer.take(r))
        check();

    EXPECT_EQ(torn, 0u);
    EXPECT_EQ(older, 0u);
    EXPECT_EQ(last, published.load());
    EXPECT_EQ(buffer.publishedCount(), published.load());
    EXPECT_FALSE(buffer.take(r));
}

TEST(ConcurrentSequenceLock, EveryReadSnapshotIsWholeAndNeverOlder)
{
    SequenceLock<7> lock;
    std::atomic<bool> done { false };
    std::atomic<std::uint64_t> reads { 0 }, published { 0 };
    std::thread writer([&] {
        std::uint64_t n = 0;
        while (n < recordsToPublish || reads.load() < 1000)
        {
            const double v = static_cast<double>(++n);
            lock.publish({ v, v, v, v, v, v, v });
        }
        published = n;
        done = true;
    });

    std::uint64_t refused = 0, torn = 0, older = 0;
    double last = 0.0;
    SequenceLock<7>::Values v {};
    while (! done)
    {
        if (! lock.read(v))
        {
            ++refused;
            continue;
        }
        ++reads;
        for (double x : v)
            torn += x == v[0] ? 0 : 1;
        older += v[0] >= last ? 0 : 1;
        last = v[0];
    }
    writer.join();

    EXPECT_EQ(torn, 0u);
    EXPECT_EQ(older, 0u);
    ASSERT_TRUE(lock.read(v));
    EXPECT_EQ(v[0], static_cast<double>(published.load()));
    // A reader that finds the writer busy gives up rather than waits.
    RecordProperty("refused", static_cast<int>(refused));
}
