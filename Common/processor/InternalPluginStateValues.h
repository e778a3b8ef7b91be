#pragma once

// Reading numbers out of stored trees (host chunks, presets, settings) that may come from anywhere: a
// value of the wrong type, out of range or not a number reads as the fallback instead of as whatever a
// cast would make of it.

#include <juce_core/juce_core.h>

#include <cmath>
#include <limits>

namespace cantrel::stored
{
/** The value as a finite double, or false when it is missing, not a number, or not finite. */
inline bool toFiniteDouble (const juce::var& v, double& result)
{
    double d = 0.0;

    if (v.isInt() || v.isInt64() || v.isBool() || v.isDouble())
        d = (double) v;
    else if (v.isString() && v.toString().trim().containsOnly ("0123456789+-.eE") && v.toString().isNotEmpty())
        d = v.toString().getDoubleValue();
    else
        return false;

    if (!std::isfinite (d))
        return false;

    result = d;
    return true;
}

/** The value as an int inside [minValue, maxValue]; the fallback when it is not a finite number. */
inline int toInt (const juce::var& v, int fallback, int minValue = std::numeric_limits<int>::min(),
                  int maxValue = std::numeric_limits<int>::max())
{
    double d = 0.0;

    if (!toFiniteDouble (v, d))
        return fallback;

    return (int) juce::jlimit ((double) minValue, (double) maxValue, std::trunc (d));
}

/** The property as an int, the fallback when the tree lacks it or it is not a number. */
inline int intProperty (const juce::ValueTree& tree, const juce::Identifier& key, int fallback)
{
    return tree.hasProperty (key) ? toInt (tree[key], fallback) : fallback;
}
} // namespace cantrel::stored
