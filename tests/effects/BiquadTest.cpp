/*
 * Tests Biquad on its own, using a low-pass whose coefficients are computed here from the cookbook
 * formulas. The tests check that a fresh section passes samples unchanged on both channels. They
 * check that the spectrum of its impulse response matches the transfer function rebuilt from its
 * public coefficients. They also check that the left and right channels keep separate states, and
 * that clear zeroes those states without touching the coefficients.
 */
#include "Biquad.h"
#include "Signals.h"
#include "Spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace
{
// The cookbook low-pass, written out here so the test does not share code with its subject.
Biquad cookbookLowPass(double f0, double q, double rate)
{
    const double w0 = 2.0 * testkit::kPi * f0 / rate;
    const double alpha = std::sin(w0) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    Biquad b;
    // The arguments are b0, b1, b2, a1, a2, each already divided by a0, so the section's a0 is 1.
    b.setCoefficients((1.0 - std::cos(w0)) / 2.0 / a0, (1.0 - std::cos(w0)) / a0, (1.0 - std::cos(w0)) / 2.0 / a0,
                      -2.0 * std::cos(w0) / a0, (1.0 - alpha) / a0);
    return b;
}
} // namespace

TEST(Biquad, NewSectionIsTheIdentity)
{
    Biquad b;
    for (double x : { 0.5, -1.0, 1e-9, 3.0 })
    {
        EXPECT_EQ(b.processLeft(x), x);
        EXPECT_EQ(b.processRight(-x), -x);
    }
}

TEST(Biquad, ImpulseResponseMatchesTheTransferFunction)
{
    const double rate = 48000.0;
    Biquad b = cookbookLowPass(1000.0, 0.7071, rate);

    const int n = 8192;
    std::vector<double> response(n);
    for (int i = 0; i < n; ++i)
        response[static_cast<size_t>(i)] = b.processLeft(i == 0 ? 1.0 : 0.0);

    // By 8192 samples the low-pass response has decayed to nothing, so bin k of the transform
    // equals H on the unit circle at angle 2 pi k / n.
    const auto spectrum = testkit::frequencyResponse(response, n);
    for (int k : { 1, 100, 171, 500, 2000, 4000 })
    {
        const auto z = std::polar(1.0, -2.0 * testkit::kPi * k / n);
        // z here is e^(-jw), the delay operator, so H is the usual ratio of polynomials in z^-1
        // with a0 = 1.
        const auto h = (b.b0 + b.b1 * z + b.b2 * z * z) / (1.0 + b.a1 * z + b.a2 * z * z);
        EXPECT_NEAR(std::abs(spectrum[static_cast<size_t>(k)]), std::abs(h), 1e-9) << "bin " << k;
    }
    // Cookbook truth: -3.01 dB at the corner for Q = 1/sqrt(2).
    const auto corner = std::polar(1.0, -2.0 * testkit::kPi * 1000.0 / rate);
    const auto hc = (b.b0 + b.b1 * corner + b.b2 * corner * corner) / (1.0 + b.a1 * corner + b.a2 * corner * corner);
    EXPECT_NEAR(testkit::toDb(std::abs(hc)), -3.0103, 1e-3);
}

TEST(Biquad, ChannelsAreIndependentAndClearKeepsCoefficients)
{
    Biquad b = cookbookLowPass(500.0, 2.0, 44100.0);
    const double b0 = b.b0;
    for (int i = 0; i < 64; ++i)
        b.processLeft(1.0);
    // Only processLeft ran, so both right-channel states must still be zero.
    EXPECT_EQ(b.z1Right, 0.0);
    EXPECT_EQ(b.z2Right, 0.0);
    EXPECT_NE(b.z1Left, 0.0);

    b.clear();
    EXPECT_EQ(b.z1Left, 0.0);
    EXPECT_EQ(b.z2Left, 0.0);
    EXPECT_EQ(b.b0, b0);
    // After clear both states are zero, so the first output for an input of 1 is b0 alone.
    EXPECT_EQ(b.processLeft(1.0), b0);
}
