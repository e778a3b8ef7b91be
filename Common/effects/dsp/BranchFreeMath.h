#pragma once

#include <bit>
#include <cstdint>

/** Elementary functions in float written without branches or calls, so that a loop over an array of arguments
    vectorises. Each is within about one float ulp of the library function; they are for signal paths that can
    take that, not for anything that must match the library to the bit. */
namespace BranchFreeMath
{
struct SineAndCosine
{
    float sine, cosine;
};

/** Sine and cosine of x (radians, |x| well below 2^16). x is reduced by the nearest multiple of pi/2, in three
    parts so the reduction stays exact; minimax polynomials on [-pi/4, pi/4] do the rest and the quadrant picks
    signs and order. */
inline SineAndCosine sineAndCosine (float x) noexcept
{
    // Adding and removing 1.5 * 2^23 rounds to the nearest whole number in the default rounding mode.
    const auto quadrant = (x * 0.63661977f + 12582912.0f) - 12582912.0f;
    const auto r =
        ((x - quadrant * 1.5703125f) - quadrant * 4.837512969970703125e-4f) - quadrant * 7.54978995489188216e-8f;
    const auto q = (int) quadrant;

    const auto z = r * r;
    const auto s = r + r * z * (-1.6666654611e-1f + z * (8.3321608736e-3f + z * -1.9515295891e-4f));
    const auto c =
        1.0f - 0.5f * z + z * z * (4.166664568298827e-2f + z * (-1.388731625493765e-3f + z * 2.443315711809948e-5f));

    // sin (q pi/2 + r) runs sin r, cos r, -sin r, -cos r over q = 0..3, and the cosine runs a quadrant ahead.
    // Weights of exactly 0 and 1 choose between s and c without a branch, so the choice costs no rounding.
    const auto odd = (float) (q & 1), even = 1.0f - odd;
    return {(s * even + c * odd) * (float) (1 - (q & 2)), (c * even + s * odd) * (float) (1 - ((q + 1) & 2))};
}

/** Natural logarithm of a positive normal x. x = m 2^e with m in [sqrt(1/2), sqrt(2)); a polynomial in m - 1
    gives log m, and e log 2 is added in two parts, the first exact in float, so that no rounding of it reaches
    the result's leading bits. */
inline float logarithm (float x) noexcept
{
    // m in [sqrt(1/2), sqrt(2)) comes from the bits alone: below the bits of 0.70710678f the mantissa goes with the
    // exponent of [1, 2) rather than [1/2, 1), which doubles m exactly, and the exponent loses one. Selecting on
    // integers keeps the loop free of branches; a select of floats would not vectorise.
    const auto bits = std::bit_cast<std::uint32_t> (x);
    const auto mantissa = bits & 0x007fffffu;
    const auto low = (std::uint32_t) (mantissa < 0x003504f3u);
    const auto exponent = (float) ((int) (bits >> 23) - 126 - (int) low);
    const auto m = std::bit_cast<float> (mantissa | (0x3f000000u + (low << 23))) - 1.0f;

    const auto z = m * m;
    auto y = ((((((((7.0376836292e-2f * m - 1.1514610310e-1f) * m + 1.1676998740e-1f) * m - 1.2420140846e-1f) * m
                  + 1.4249322787e-1f)
                     * m
                 - 1.6668057665e-1f)
                    * m
                + 2.0000714765e-1f)
                   * m
               - 2.4999993993e-1f)
                  * m
              + 3.3333331174e-1f)
             * m * z;
    y += -2.12194440e-4f * exponent;
    y += -0.5f * z;
    return m + y + 0.693359375f * exponent;
}
} // namespace BranchFreeMath
