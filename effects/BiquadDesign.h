#pragma once

// The audio-EQ-cookbook (RBJ) second-order designs, normalised by a0. Every filter of the
// system that is a cookbook section is designed here, so the equaliser's response graph,
// the effects and the mastering chain can never disagree about a curve.
//
// Each design writes the five coefficients and leaves the section's states untouched.
// w0 = 2 pi f / rate and alpha = sin(w0) / (2 q); the shelves take their slope from q too
// (the 2 sqrt(A) alpha term). gainDb gives A = 10^(gainDb / 40) where a design uses it.

#include "Biquad.h"

#include <complex>

namespace fx::cookbook
{
void peak(Biquad& section, double frequency, double q, double gainDb, double rate) noexcept;
void lowShelf(Biquad& section, double frequency, double q, double gainDb, double rate) noexcept;
void highShelf(Biquad& section, double frequency, double q, double gainDb, double rate) noexcept;
void lowPass(Biquad& section, double frequency, double q, double rate) noexcept;
void highPass(Biquad& section, double frequency, double q, double rate) noexcept;
void notch(Biquad& section, double frequency, double q, double rate) noexcept;

// |H(e^jw)| of a section's coefficients at a frequency: the exact response a section applies.
double magnitudeAt(const Biquad& section, double frequency, double rate) noexcept;
// The same at z^-1 = e^(-jw), for a caller that evaluates several sections at one frequency
// (one sine and cosine instead of one per section).
double magnitudeAt(const Biquad& section, std::complex<double> inverseZ) noexcept;
} // namespace fx::cookbook
