#pragma once

#include <complex>
#include <vector>

namespace loudness
{
// In-place forward transform, unscaled: X[k] = sum over n of x[n] e^(-2 pi i k n / size), for
// a power-of-two size. An iterative radix-2 transform: a bit-reversal permutation, then
// butterfly stages of length 2, 4, ..., size whose twiddles exp(-2 pi i k / length) are
// advanced by complex multiplication from 1. The twiddles of every stage are advanced once,
// here, and kept (size - 1 values), so a transform spends no time on that serial chain and
// needs no allocation; the values are the same as if each butterfly group advanced its own.
class RadixTwoFft
{
public:
    explicit RadixTwoFft(int size);

    void forward(std::complex<double>* data) const noexcept;

    // The transform of `size` real values, bins 0 .. size / 2 (the rest mirror them): the
    // even and odd inputs as one complex sequence through a transform of half the size, then
    // split apart, which does half the work of the complex transform. output holds
    // size / 2 + 1 values and may be the input's own storage; size 4 or more.
    void forwardReal(const double* input, std::complex<double>* output) const noexcept;

    int size() const noexcept { return points; }

private:
    void transform(std::complex<double>* data, int size, const std::vector<int>& partners) const noexcept;

    int points;
    std::vector<std::complex<double>> twiddles; // stage of half-length h at offset h - 1
    std::vector<int> reversed;                  // the bit-reversed partner of each index
    std::vector<int> reversedHalf;              // the same for the transform of half the size
};
} // namespace loudness
