/*
 * Checks each cookbook designer in fx::cookbook by reading the designed section's magnitude at one
 * frequency with magnitudeAt and comparing it, in dB, to the property that defines the design. For
 * a peak that is its full gain at its centre; for a shelf it is the plateau at DC or Nyquist and
 * half the gain in dB at the corner; for a low-pass or high-pass it is Q itself as the gain at f0.
 * A second test checks that designing keeps a section's states and that a sine through the cleared
 * section measures the designed gain.
 */
#include "BiquadDesign.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace fx::cookbook;

// The designs against the cookbook's defining properties, each read off the section's own
// transfer function and off a sine run through it.
TEST(BiquadDesign, CookbookPropertiesAtTheirDefiningFrequencies)
{
    const double rate = 48000.0;
    struct Case
    {
        const char* name;
        void (*design)(Biquad&);
        double frequency;
        double expectedDb;
        double toleranceDb;
    };
    // Cases where the formula fixes the value exactly get 1e-9. The peak read at 20 Hz, far below
    // its 3 kHz centre with Q 4, only comes close to 0 dB, so it gets 1e-3. A low-pass or
    // high-pass has magnitude Q at f0: Q 2 reads 6.02 dB, and Q 0.5412 reads about -5.33 dB.
    const Case cases[] = {
        { "peak +6 at f0", [](Biquad& b) { peak(b, 1000.0, 0.7, 6.0, 48000.0); }, 1000.0, 6.0, 1e-9 },
        { "peak -9 at f0, Q 4", [](Biquad& b) { peak(b, 3000.0, 4.0, -9.0, 48000.0); }, 3000.0, -9.0, 1e-9 },
        { "peak far below f0", [](Biquad& b) { peak(b, 3000.0, 4.0, -9.0, 48000.0); }, 20.0, 0.0, 1e-3 },
        { "low shelf plateau at DC", [](Biquad& b) { lowShelf(b, 100.0, 0.707, -6.0, 48000.0); }, 0.0, -6.0, 1e-9 },
        { "low shelf half gain at f0", [](Biquad& b) { lowShelf(b, 100.0, 0.707, -6.0, 48000.0); }, 100.0, -3.0, 1e-9 },
        { "high shelf plateau at Nyquist", [](Biquad& b) { highShelf(b, 7000.0, 0.707, 4.0, 48000.0); }, 24000.0, 4.0, 1e-9 },
        { "high shelf half gain at f0", [](Biquad& b) { highShelf(b, 7000.0, 0.707, 4.0, 48000.0); }, 7000.0, 2.0, 1e-9 },
        { "low pass reads Q at f0", [](Biquad& b) { lowPass(b, 200.0, 2.0, 48000.0); }, 200.0, 20.0 * std::log10(2.0), 1e-9 },
        { "low pass unity at DC", [](Biquad& b) { lowPass(b, 200.0, 2.0, 48000.0); }, 0.0, 0.0, 1e-12 },
        { "high pass reads Q at f0", [](Biquad& b) { highPass(b, 24.0, 0.5412, 48000.0); }, 24.0, 20.0 * std::log10(0.5412), 1e-9 },
        { "high pass unity at Nyquist", [](Biquad& b) { highPass(b, 24.0, 0.5412, 48000.0); }, 24000.0, 0.0, 1e-9 },
    };

    for (const auto& c : cases)
    {
        Biquad b;
        c.design(b);
        EXPECT_NEAR(testkit::toDb(magnitudeAt(b, c.frequency, rate)), c.expectedDb, c.toleranceDb) << c.name;
    }

    Biquad n;
    notch(n, 1000.0, 1.0, rate);
    // A notch puts its zeros on the unit circle at f0, so the magnitude there is zero up to
    // rounding. -100 dB only asks that it be far below any real gain.
    EXPECT_LT(testkit::toDb(magnitudeAt(n, 1000.0, rate)), -100.0);
}

TEST(BiquadDesign, DesignLeavesStatesAndSineConfirmsTheResponse)
{
    const double rate = 44100.0;
    Biquad b;
    b.z1Left = 0.25;
    // A design writes only the coefficients, so the state set just before it survives.
    peak(b, 2000.0, 1.0, 12.0, rate);
    EXPECT_EQ(b.z1Left, 0.25);
    // Clearing removes the 0.25 state, which would otherwise add a decaying transient to the sine
    // run.
    b.clear();

    const auto input = testkit::sine(2000.0, rate, 44100);
    testkit::Signal output(input.size());
    for (size_t i = 0; i < input.size(); ++i)
        output[i] = b.processLeft(input[i]);
    // The window covers only the second half of the one-second run, past the start-up transient. A
    // peak's gain at its own centre is the designed 12 dB.
    const auto tone = testkit::measureTone(output, 2000.0, rate, 22050, 22050);
    EXPECT_NEAR(testkit::toDb(tone.amplitude), 12.0, 1e-3);
}
