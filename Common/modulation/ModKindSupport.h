#pragma once

// What every modulator kind does around its own law: read the shared transport, size the state's value
// array for the block without allocating, and keep non-finite values away from the parameters.

#include "modulation/AutoMod.h"
#include "modulation/dsp/ModMath.h"

class MySharedData;

namespace cantrel::mod
{
/** Tempo, signature and song position of the shared transport. Any thread; no lock, no allocation. */
TransportInfo readTransport (const MySharedData& shared);

/** The same at the first sample of the block a state is evaluated over: a playing transport's position moved
    on by the state's offset from where the transport stands. */
TransportInfo readTransport (const MySharedData& shared, const AutoMod::ModState& state);

/** The rate the processors run at (the master's internal rate), 0 before anything was set up. */
float internalSampleRate (const MySharedData& shared);

/** Makes `values` at least `numSamples` long (within the state's reserved capacity no allocation happens). */
void growValues (AutoMod::ModState& state);

/** Ends a block's evaluation: replaces every non-finite value of the block by 0 (a modulator never hands
    NaN or infinity on), and carries the block's last value over the stale tail left by a longer earlier
    block, so that the array's last entry, which the per-block sum reads, is this block's last value. */
void finishBlock (AutoMod::ModState& state);

/** A fresh private state for a modulator's own display and plain use. */
AutoMod::ModStatePtr makePrivateState();

/** The state's current value: the last entry of `values`, 0 when empty. */
float lastValue (const AutoMod::ModState& state);

/** Sets the state's current value: writes the last entry, appending one when `values` is empty. */
void setLastValue (AutoMod::ModState& state, float value);

/** Sets up one of a kind's measure-length parameters ("Length"): 0.125..8 measures, powers of two,
    1 at mid travel, value names "1/8" .. "8". */
void setUpMeasureLength (MidiParam& length);
} // namespace cantrel::mod
