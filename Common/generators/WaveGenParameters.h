#pragma once

#include "parameters/ObjectWithParamArray.h"

/** Indices of the oscillator processor's parameters in its parameter array; owners and scenes use them. */
enum WaveGenParamIndex : int
{
    freqParam = 0,
    ampParam = 1,
    warpParam = 2,
    phaseParam = 3,
    toneParam = 4,
    toneDepthParam = 5,
    pitchOffsetParam = 6,
    numWaveGenParams = 7
};

/** Appends the oscillator's seven parameters, configured, to a parameter array. Message thread. */
void addWaveGenParameters (ObjectWithParamArray& array);
