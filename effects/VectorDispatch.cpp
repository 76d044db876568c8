#include "VectorKernels.h"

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
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

const KernelTable& choose() noexcept
{
    const char* forced = std::getenv("QUORVEL_SIMD");
    if (forced != nullptr && std::strcmp(forced, "baseline") == 0)
        return baseline::table;
    if (const KernelTable* wide = kernelsFor(InstructionSet::avx2))
        return *wide;
    return baseline::table;
}
} // namespace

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

const KernelTable& kernels() noexcept
{
    static const KernelTable& chosen = choose();
    return chosen;
}
} // namespace fx::simd
