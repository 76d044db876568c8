/*
 * Implements the cookbook designs declared in the header. Each design gets cos(w0) and alpha from
 * angle, forms six raw coefficients, and hands them to assign, which divides five of them by a0
 * before writing them into the Biquad. magnitudeAt evaluates whatever coefficients a section
 * holds; the frequency overload builds z^-1 and defers to the complex one.
 */
#include "BiquadDesign.h"

#include <cmath>
#include <complex>

namespace fx::cookbook
{
namespace
{
constexpr double twoPi = 6.283185307179586;

struct Angle
{
    double cosine;
    double alpha;
};

Angle angle(double frequency, double q, double rate) noexcept
{
    const double w0 = twoPi * frequency / rate;
    // Example: a frequency of rate / 4 gives w0 = pi / 2, so cos(w0) = 0 and alpha = 1 / (2 q).
    return { std::cos(w0), std::sin(w0) / (2.0 * q) };
}

void assign(Biquad& s, double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    // Dividing by a0 leaves a0 = 1, the form Biquad's step assumes, since it never scales by a0.
    s.setCoefficients(b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0);
}
} // namespace

void peak(Biquad& s, double frequency, double q, double gainDb, double rate) noexcept
{
    const auto [c, alpha] = angle(frequency, q, rate);
    // Example: gainDb = 6 gives A ≈ 1.413; the response at the centre frequency is then A² ≈
    // 1.995, which is +6 dB.
    const double A = std::pow(10.0, gainDb / 40.0);
    assign(s, 1.0 + alpha * A, -2.0 * c, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * c, 1.0 - alpha / A);
}

void lowShelf(Biquad& s, double frequency, double q, double gainDb, double rate) noexcept
{
    const auto [c, alpha] = angle(frequency, q, rate);
    const double A = std::pow(10.0, gainDb / 40.0);
    const double k = 2.0 * std::sqrt(A) * alpha;
    assign(s, A * ((A + 1.0) - (A - 1.0) * c + k), 2.0 * A * ((A - 1.0) - (A + 1.0) * c),
           A * ((A + 1.0) - (A - 1.0) * c - k), (A + 1.0) + (A - 1.0) * c + k, -2.0 * ((A - 1.0) + (A + 1.0) * c),
           (A + 1.0) + (A - 1.0) * c - k);
}

void highShelf(Biquad& s, double frequency, double q, double gainDb, double rate) noexcept
{
    const auto [c, alpha] = angle(frequency, q, rate);
    const double A = std::pow(10.0, gainDb / 40.0);
    const double k = 2.0 * std::sqrt(A) * alpha;
    assign(s, A * ((A + 1.0) + (A - 1.0) * c + k), -2.0 * A * ((A - 1.0) + (A + 1.0) * c),
           A * ((A + 1.0) + (A - 1.0) * c - k), (A + 1.0) - (A - 1.0) * c + k, 2.0 * ((A - 1.0) - (A + 1.0) * c),
           (A + 1.0) - (A - 1.0) * c - k);
}

void lowPass(Biquad& s, double frequency, double q, double rate) noexcept
{
    const auto [c, alpha] = angle(frequency, q, rate);
    // The gain at DC is one: the numerator sums to 2(1 - c), and so does the denominator, 1 +
    // alpha - 2c + 1 - alpha.
    assign(s, (1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

void highPass(Biquad& s, double frequency, double q, double rate) noexcept
{
    const auto [c, alpha] = angle(frequency, q, rate);
    assign(s, (1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

void notch(Biquad& s, double frequency, double q, double rate) noexcept
{
    const auto [c, alpha] = angle(frequency, q, rate);
    assign(s, 1.0, -2.0 * c, 1.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

double magnitudeAt(const Biquad& s, double frequency, double rate) noexcept
{
    // Example: frequency = rate / 2 gives z^-1 = -1, so the result is |b0 - b1 + b2| / |1 - a1 +
    // a2|.
    return magnitudeAt(s, std::polar(1.0, -twoPi * frequency / rate));
}

double magnitudeAt(const Biquad& s, std::complex<double> z1) noexcept
{
    const std::complex<double> z2 = z1 * z1;
    // The ratio of the squared magnitudes: no complex division (the graph evaluates thousands
    // of these a frame while a band moves).
    return std::sqrt(std::norm(s.b0 + s.b1 * z1 + s.b2 * z2) / std::norm(1.0 + s.a1 * z1 + s.a2 * z2));
}
} // namespace fx::cookbook
