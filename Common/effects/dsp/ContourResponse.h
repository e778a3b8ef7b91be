#pragma once

#include <array>
#include <atomic>

/** The contour shaper's static gain computer. Each of two banks holds a transfer curve sampled into a table
    of `tableSize` entries over the input level scale floorDb .. 0 dB; entry i is the negated output level in
    dB the curve gives at input position i / (tableSize - 1). The gain for a level is the morphed output level
    of the two banks minus the input level.

    The tables are written on the message thread (a curve edit or a scene load) while the audio thread reads
    them, entry by entry, without a lock: a rebuild during a block can only mix old and new entries. Nothing
    non-finite is ever stored or returned. */
class ContourResponse
{
public:
    static constexpr int tableSize = 1000;
    static constexpr float floorDb = -60.0f;
    static constexpr int numBanks = 2;

    ContourResponse();

    /** Message thread: entry i of a bank from the curve's value y (0 .. 1) there. A non-finite y stores the
        identity (the input position itself), so a broken curve leaves the level alone rather than silencing it. */
    void setCurveValue (int bank, int index, float y) noexcept;

    /** Message thread: stores -dB at an index of a bank; indices outside the table and non-finite values are
        ignored (the table never changes size, since the audio thread reads it). */
    void setGainResponse (int bank, int index, float dB) noexcept;

    /** Any thread: an entry (0 outside the table). */
    float getEntry (int bank, int index) const noexcept;

    /** Any thread: the table of a bank linearly interpolated at position p (0 .. 1). */
    float lookup (int bank, float p) const noexcept;

    /** Any thread: the gain change in dB for a linear level at a morph position 0 .. 1. */
    float getGainTargetFor (float level, float morph) const noexcept;

    /** dB of a linear value, -100 for silence and below. */
    static float toDb (float v) noexcept;

private:
    std::array<std::array<std::atomic<float>, tableSize>, numBanks> tables;
};
