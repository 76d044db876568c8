#pragma once

#include <complex>
#include <vector>

namespace loudness
{
// Forward transform, unscaled: X[k] = sum over n of x[n] e^(-2 pi i k n / size), for a
// power-of-two size. The values are held as separate real and imaginary arrays while the stages
// run (whole vector registers of real parts and of imaginary parts, no shuffling), and the
// stages go by decimation in frequency, two radix-2 stages per pass over the data: natural order
// in, bit-reversed order out, so no permutation pass is needed before them; the reading of the
// result gathers in bit-reversed order instead. Twiddles are each worked out directly (a cosine
// and a sine), once, here. No allocation after the constructor; one transform at a time per
// object (the work arrays are its own).
class RadixTwoFft
{
public:
    explicit RadixTwoFft(int size);

    // In place, natural order.
    void forward(std::complex<double>* data) noexcept;

    // The transform of `size` real values, bins 0 .. size / 2 (the rest mirror them): the
    // even and odd inputs as one complex sequence through a transform of half the size, then
    // split apart, which does half the work of the complex transform. output holds
    // size / 2 + 1 values and may be the input's own storage; size 4 or more.
    void forwardReal(const double* input, std::complex<double>* output) noexcept;

    int size() const noexcept { return points; }

private:
    struct Plan
    {
        int size = 0;
        std::vector<double> twiddles; // in the layout of the stages' kernel
        std::vector<int> reversed;    // the bit-reversed partner of each index
    };
    static Plan makePlan(int size);
    void transform(const Plan& plan) noexcept;

    int points;
    Plan full, half;
    std::vector<double> splitRe, splitIm; // e^(-2 pi i k / size), k = 0 .. size / 4
    std::vector<double> re, im;           // the work arrays
};
} // namespace loudness
