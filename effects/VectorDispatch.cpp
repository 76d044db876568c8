/*
 * Picks the vector kernel table once, on the first call to kernels(), and lets
 * selectInstructionSet swap it afterwards. Setting QUORVEL_SIMD to "baseline" forces the portable
 * table; otherwise AVX2 is used when it was built in and the CPU supports it.
 */
#include "VectorKernels.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace fx::simd
{
namespace baseline
{
extern const KernelTable table;
}
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
namespace avx2
{
extern const KernelTable table;
}
#endif

namespace
{
bool avx2Supported() noexcept
{
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
    __builtin_cpu_init();
    // The AVX2 kernels need FMA as well, so both flags must be present.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

const KernelTable& choose() noexcept
{
    const char* forced = std::getenv("QUORVEL_SIMD");
    // Only the exact string "baseline" forces it; any other value falls through to the normal
    // choice.
    if (forced != nullptr && std::strcmp(forced, "baseline") == 0)
        return baseline::table;
    if (const KernelTable* wide = kernelsFor(InstructionSet::avx2))
        return *wide;
    return baseline::table;
}
} // namespace

// Any set other than baseline gets the AVX2 table when it is built and supported, and null
// otherwise.
const KernelTable* kernelsFor(InstructionSet set) noexcept
{
    if (set == InstructionSet::baseline)
        return &baseline::table;
#if defined(QUORVEL_HAVE_AVX2_KERNELS)
    if (avx2Supported())
        return &avx2::table;
#endif
    return nullptr;
}

namespace
{
std::atomic<const KernelTable*>& active() noexcept
{
    // Function-local static, so choose() runs once, on first use.
    static std::atomic<const KernelTable*> table { &choose() };
    return table;
}
} // namespace

const KernelTable& kernels() noexcept
{
    return *active().load(std::memory_order_relaxed);
}

bool selectInstructionSet(InstructionSet set) noexcept
{
    const KernelTable* table = kernelsFor(set);
    // A refused set leaves the active table unchanged.
    if (table == nullptr)
        return false;
    active().store(table, std::memory_order_relaxed);
    return true;
}
} // namespace fx::simd
