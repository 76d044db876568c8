#pragma once

#include <complex>

namespace loudness
{
// In-place forward transform, unscaled: X[k] = sum over n of x[n] e^(-2 pi i k n / size).
// size must be a power of two. An iterative radix-2 transform (bit-reversal permutation, then
// butterfly stages of length 2, 4, ..., size) whose twiddle is advanced by complex
// multiplication, so it needs no table and no allocation; the analyser runs one every 4096
// samples, where the accumulated twiddle error (around 1e-13 at 8192 points) is far below
// anything the long-term spectrum resolves.
void forwardFft(std::complex<double>* data, int size) noexcept;
} // namespace loudness
