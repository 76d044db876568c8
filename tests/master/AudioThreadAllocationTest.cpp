// The analysers never allocate on the audio thread, however long the programme runs: every
// allocation of this test program is counted on the thread that has counting switched on.

#include "AnalyserHelpers.h"
#include "LoudnessAnalyser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <new>

namespace
{
thread_local bool counting = false;
thread_local long allocations = 0;

void* allocate(std::size_t size) noexcept
{
    if (counting)
        ++allocations;
    return std::malloc(size == 0 ? 1 : size);
}
} // namespace

void* operator new(std::size_t size)
{
    if (void* p = allocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

TEST(AudioThreadAllocation, AnalyserFilesHoursOfBlocksWithStoragePreparedElsewhere)
{
    LoudnessAnalyser analyser;
    analyser.prepare(48000.0);
    auto programme = testkit::whiteNoise(48000, 0.1, 5);

    // Three hours and a bit of gating blocks, with the storage prepared between them as the
    // processor's timer does (here far less often: every 1000 blocks, 100 s of programme).
    const int total = 3 * loudness::GatingBlockStore::pieceSize + 500;
    long audioThreadAllocations = 0;
    for (int i = 0; i < total; ++i)
    {
        if (i % 1000 == 0)
            analyser.prepareStorage();
        counting = true;
        // Levels crowd into a few tenths of a LU so the tree splits off many nodes too.
        LoudnessAnalyserProbe::appendGatingBlock(analyser, std::pow(10.0, (-20.0 + 0.0001 * (i % 3000) + 0.691) / 10.0));
        if (i % 5000 == 0)
            analyser.process(programme.data(), programme.data(), 4800);
        counting = false;
        audioThreadAllocations += std::exchange(allocations, 0);
    }

    EXPECT_EQ(audioThreadAllocations, 0);
    EXPECT_GE(LoudnessAnalyserProbe::gatingBlocks(analyser).size(), total);
    EXPECT_TRUE(analyser.getResults().integratedValid);
}
