/*
 * Supplies lookup tables and a mel-based frequency axis for the filters. Both tables are built on
 * first use and only read afterwards. interpolateButterworthQ blends neighbouring rows of the Q
 * table, while melPosition and melFrequency undo each other between 20 Hz and 20 kHz.
 */
#include "effects/filters/FilterMath.h"

#include <algorithm>

namespace FilterMath
{
namespace
{
// The shared mel constants: mel (20 Hz), mel (20 kHz), and the exponent that puts 800 Hz mid-axis.
constexpr double minMel = 31.748414402145066;
constexpr double maxMel = 3816.913632623705;
constexpr float melSkew = 0.45577088f;
} // namespace

const QTable& butterworthQTable()
{
    static const auto table = []
    {
        struct Holder
        {
            QTable q{};
        } holder;

        for (int n = 1; n <= 8; ++n)
            for (int i = 0; i < n; ++i)
                holder.q[n][i] = (float) (1.0 / (2.0 * std::cos ((2 * i + 1) * 3.141592653589793 / (4.0 * n))));

        return holder;
    }();

    return table.q;
}

void interpolateButterworthQ (float stageCount, float (&stageQ)[8]) noexcept
{
    const auto& table = butterworthQTable();
    const auto a = std::max (stageCount, 0.001f);
    // A count of 2.5 gives c = 2, f = 0.5 and next = 3: stages 0 and 1 blend rows 2 and 3, stage 2
    // takes row 3 alone. From 8 upwards both rows are row 8, so f cancels out.
    const auto c = std::min ((int) a, 8);
    const auto f = a - (float) c;
    const auto next = std::min (c, 7) + 1;

    for (int j = 0; j < 8; ++j)
    {
        const auto upper = table[next][std::min (j, c)];
        const auto lower = j < c ? table[c][j] : upper;
        stageQ[j] = (1.0f - f) * lower + f * upper;
    }
}

const float* getNthRootTable()
{
    static const auto table = []
    {
        // A function cannot return a bare array, so the struct carries it out of the lambda.
        struct Holder
        {
            float values[8 * 256];
        } holder;

        for (int n = 1; n <= 8; ++n)
            for (int i = 0; i < 256; ++i)
                holder.values[(n - 1) * 256 + i] = (float) std::pow (0.1 + 19.9 * i / 255.0, 1.0 / n);

        return holder;
    }();

    return table.values;
}

float melPosition (float hz) noexcept
{
    const auto mel = 2595.0 * std::log10 (1.0 + (double) hz / 700.0);
    const auto p = clampTo ((float) ((mel - minMel) / (maxMel - minMel)), 0.0f, 1.0f);
    return std::pow (p, melSkew);
}

float melFrequency (float position) noexcept
{
    const auto p = std::pow (clampTo (position, 0.0f, 1.0f), 1.0f / melSkew);
    const auto mel = minMel + (maxMel - minMel) * (double) p;
    return (float) (700.0 * (std::pow (10.0, mel / 2595.0) - 1.0));
}
} // namespace FilterMath
