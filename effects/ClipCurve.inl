// The clipper's curve and its antiderivative, for plain doubles and for the vector types of the
// oversampled path. Included inside a namespace by each file that uses it, after that file has
// declared broadcast<Value>(double) and made min and max visible for its Value types; it
// includes nothing itself, so every copy stays private to its file.

// The knee's constants, derived once per sub-block rather than per oversampled sample.
struct KneeShape
{
    explicit KneeShape(double k) noexcept
        : lower(1.0 - k), upper(1.0 + k), width(2.0 * k), inverseFourK(1.0 / (4.0 * k)),
          inverseTwelveK(1.0 / (12.0 * k))
    {
    }
    double lower, upper, width, inverseFourK, inverseTwelveK;
};

// The curve for a >= 0, written without branches so both channels can share instructions:
// below the knee t is 0 and the value is a; above it t is pinned at 2k, which puts a - k >= 1
// under the min.
template <typename Value>
Value kneeCurve(Value a, const KneeShape& shape) noexcept
{
    using std::max, std::min;
    const Value t =
        min(max(a - broadcast<Value>(shape.lower), broadcast<Value>(0.0)), broadcast<Value>(shape.width));
    return min(broadcast<Value>(1.0), a - t * t * broadcast<Value>(shape.inverseFourK));
}

// Its antiderivative for a >= 0: the quadratic and the knee's cubic correction up to 1 + k,
// then a straight line of slope 1.
template <typename Value>
Value kneeCurveIntegral(Value a, const KneeShape& shape) noexcept
{
    using std::max, std::min;
    const Value m = min(a, broadcast<Value>(shape.upper));
    const Value t = max(m - broadcast<Value>(shape.lower), broadcast<Value>(0.0));
    return broadcast<Value>(0.5) * m * m - t * t * t * broadcast<Value>(shape.inverseTwelveK) + (a - m);
}
