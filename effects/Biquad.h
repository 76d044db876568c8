#pragma once

// One second-order section for two channels in transposed direct form II. Coefficients
// are normalised so that a0 = 1. The coefficients are derived values (recomputed by the
// owner when a parameter changes); the z states are running state.
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1Left = 0.0, z2Left = 0.0, z1Right = 0.0, z2Right = 0.0;

    double processLeft(double x) noexcept { return step(x, z1Left, z2Left); }
    double processRight(double x) noexcept { return step(x, z1Right, z2Right); }

    // Clears the running state and keeps the coefficients.
    void clear() noexcept { z1Left = z2Left = z1Right = z2Right = 0.0; }

    void setCoefficients(double nb0, double nb1, double nb2, double na1, double na2) noexcept
    {
        b0 = nb0; b1 = nb1; b2 = nb2; a1 = na1; a2 = na2;
    }

private:
    double step(double x, double& z1, double& z2) const noexcept
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};
