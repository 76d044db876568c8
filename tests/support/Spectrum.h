#pragma once

// FFT helpers (FFTW) for checking responses and aliasing against the analytic truth.

#include <complex>
#include <vector>

namespace testkit
{
// |X[k]| for k = 0 .. n/2 of a real signal, optionally Hann-windowed. Amplitudes are scaled
// so that a rectangular-window sine of amplitude A on an exact bin reads A.
std::vector<double> magnitudeSpectrum(const std::vector<double>& x, bool hannWindow = false);

// The complex spectrum of an impulse response zero-padded to fftSize points (k = 0 .. fftSize/2):
// the frequency response of the system that produced it.
std::vector<std::complex<double>> frequencyResponse(const std::vector<double>& impulseResponse, int fftSize);
} // namespace testkit
