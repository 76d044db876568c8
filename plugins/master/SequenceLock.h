#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

// A fixed set of numbers one writer publishes and any number of readers copy, consistent and
// without waiting on either side: the writer never blocks, a reader retries a few times and
// gives up (false) rather than spin while the writer keeps writing.
//
// Sequence lock: the count is odd while writing. Every access is sequentially consistent, so
// no field store can become visible before the first increment nor after the second: a reader
// that saw the same even count before and after its copy copied no torn values.
template <std::size_t N>
class SequenceLock
{
public:
    using Values = std::array<double, N>;

    explicit SequenceLock(const Values& initial = {}) noexcept
    {
        for (std::size_t i = 0; i < N; ++i)
            fields[i].store(initial[i]);
    }

    void publish(const Values& values) noexcept
    {
        sequence.fetch_add(1);
        for (std::size_t i = 0; i < N; ++i)
            fields[i].store(values[i]);
        sequence.fetch_add(1);
    }

    bool read(Values& values) const noexcept
    {
        for (int attempt = 0; attempt < maxAttempts; ++attempt)
        {
            const auto before = sequence.load();
            if ((before & 1u) != 0)
                continue;
            for (std::size_t i = 0; i < N; ++i)
                values[i] = fields[i].load();
            if (sequence.load() == before)
                return true;
        }
        return false;
    }

private:
    static constexpr int maxAttempts = 8;
    std::array<std::atomic<double>, N> fields {};
    std::atomic<std::uint32_t> sequence { 0 };
};
