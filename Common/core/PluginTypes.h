#pragma once

/** The effect type numbers. Every effect stores its own number, which the host sees as its unique id.
    Numbers that are not listed build nothing. */
enum INTERNAL_PLUGIN_TYPE
{
    ENVELOPE_FOLLOWER = 1,
    BROOKWELL = 2,
    MBAND_COMPRESSOR = 3,
    DELAY = 4,
    MULTIBAND_EQ = 5,
    TANDRY_EQ = 6,
    FLANGER = 8,
    WAVEGEN = 9, // stored by the oscillator stage, which the factory never builds
    REVERB = 10,
    JITTERBOX = 11,
    FFT_PROCESSOR = 12,
    CHORUS = 15,
    BITCRUSHER = 17,
    OVERDRIVE = 18,
    SABLEWICK = 19,
    AUDIOVISUAL = 21,
    VOCODER = 31,
    GATER = 32,
    CANTREL = 35,
    CONVOLUTION = 36, // stored by the impulse-response reverb's convolution stage, which the factory never builds
    TREMOLO = 37,
    VIBRATO = 38,
    WRENFALL = 39,
    COMPRESSOR = 40,
    ZESTREL = 41,
    GRAPHIC_EQ = 42,
    GAIN = 43,
    STUTTER = 52,
    WIDENOR = 54
};
