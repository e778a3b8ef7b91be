#pragma once

// What the contract expects of each effect of the family: the gain a new instance gives sines at 100 Hz, 1 kHz and
// 10 kHz (0 ± 0.1 dB for a transparent default; for an effect that colours by design, the figure measured with
// this rig and why), and the few places where an effect may part from the contract, each with its tolerance and
// its reason.

#include <utility>
#include <vector>

namespace contract
{
/** The number the table gives the product, which the plug-in entry builds rather than the factory. */
constexpr int productType = -1;

/** A range of gains in dB. */
struct Range
{
    double low, high;
};

inline constexpr Range transparent{-0.1, 0.1};

/** A new instance's gains at the three test frequencies. */
struct DefaultGains
{
    int type;
    const char* name;
    Range at100Hz, at1kHz, at10kHz;
    /** Why the effect colours at its defaults; empty for a transparent effect. */
    const char* why;
};

/** The questions a documented exception can answer for. */
enum class Question
{
    slicing,         // blocks of any size equal blocks of 512 at one prepared size (largest difference)
    slicingMoved,    // the same under the settings of movedSettings below only
    slicingAtRandom, // the same at random settings only
    preparedSize,    // the same blocks at another prepared size, aligned by the reported latency (largest difference)
    bounded,         // every parameter at its ends or at random (the largest peak allowed, linear)
    flatSwitch,      // a switch whose stage is flat at its defaults (the largest gain change allowed, dB)
    latency,         // the lag at which the output carries the input is the reported latency (samples either way)
};

struct Exception
{
    int type;
    Question question;
    double tolerance;
    const char* reason;
};

// clang-format off
inline const std::vector<DefaultGains> defaultGains{
    // Sines at -12 dBFS on both channels, 1.5 s, gain over the last 0.5 s, 48 kHz, blocks of 512 (ContractTest).
    {productType, "Cantrel", {2.91, 3.11}, {2.91, 3.11}, {2.91, 3.11},
     "+3.01 dB: the input times a full-scale sine carrier, doubled: rms x 2 / sqrt 2"},
    {1, "Envelope Follower", transparent, transparent, transparent, ""}, // a new follower starts switched off
    {2, "Brookwell", {-0.15, 0.25}, {-0.55, -0.05}, {-86.5, -84.5},
     "+0.05 / -0.3 / -85.4 dB: a 24 dB/octave low-pass at 1 kHz with resonance 1 by default"},
    {3, "Multiband Compressor", {-2.12, -1.62}, {-1.73, -1.23}, {-0.96, -0.46},
     "-1.87 / -1.48 / -0.71 dB: each band's compressor (threshold -12 dB) already acts on a -12 dBFS sine; "
     "at -40 dBFS the bands sum flat"},
    {4, "Delay", {-0.11, 0.39}, {0.37, 0.87}, {-0.71, -0.21},
     "about 0 / +0.62 / -0.46 dB: the dry signal plus two filtered echoes half and one measure late, each echo "
     "lowered by the Wet level twice (-8.97 dB, so -17.9 dB): a steady sine meets its echoes in a phase that depends "
     "on its frequency"},
    {5, "MultiBand EQ", transparent, transparent, transparent, ""},
    {6, "Tandry EQ", transparent, transparent, transparent, ""}, // four peak bands at 0 dB
    {8, "Flanger", {-1.31, -0.81}, {-12.98, -12.48}, {-2.09, -1.59},
     "-1.06 / -12.73 / -1.84 dB: the dry signal and a 5 ms echo swept by the LFO form a comb; over the measured "
     "half second its notches pass 1 kHz"},
    {10, "Reverb", {0.17, 0.67}, {0.16, 0.66}, {-0.25, 0.25},
     "+0.42 / +0.41 / 0 dB: the reverb's tail adds to the dry sine; its damping takes 10 kHz out of the tail"},
    {11, "Jitterbox", transparent, transparent, transparent, ""}, // no step fires in a new pattern
    {12, "FFT Processor", transparent, transparent, transparent, ""},
    {15, "Chorus", {-0.31, 0.19}, {-0.75, -0.25}, {-0.89, -0.39},
     "-0.06 / -0.50 / -0.64 dB: the swept copies partly cancel the dry sine, more so at higher frequencies"},
    {17, "BitCrusher", {0.35, 0.85}, {0.96, 1.46}, {1.51, 2.01},
     "+0.6 / +1.21 / +1.76 dB: Spread 150 % blends the stereo stage's phase-widened copy in at half Mix, in time "
     "with the dry half; the widened copy rises with frequency as the stereo widener's own does"},
    {18, "Overdrive 5", transparent, transparent, transparent, ""}, // a new overdrive starts switched off
    {19, "Sablewick", {5.80, 6.30}, {5.79, 6.29}, {5.80, 6.30},
     "+6.05 dB: the transfer curve a new shaper starts with lifts a -12 dBFS level by about 6 dB"},
    {21, "AudioVisual", transparent, transparent, transparent, ""},
    {31, "Vocoder", transparent, transparent, transparent, ""}, // no pitch shift: the frames add back whole
    {32, "Chance Gate", {-80.1, -79.9}, {-80.1, -79.9}, {-80.1, -79.9},
     "-80 dB: the gate stays at its floor: no step of a new pattern fires"},
    {35, "Cantrel", {2.91, 3.11}, {2.91, 3.11}, {2.91, 3.11},
     "+3.01 dB: the input times a full-scale sine carrier, doubled: rms x 2 / sqrt 2"},
    {37, "Tremolo", {-6.98, -6.48}, {-6.98, -6.48}, {-6.98, -6.48},
     "-6.73 dB: amplitude modulation at the default depth"},
    {38, "Vibrato", transparent, {-0.26, 0.24}, {-1.47, -0.97},
     "0 / -0.01 / -1.22 dB: the swept delay reads between samples, which dulls the highest frequencies"},
    {39, "Wrenfall", {-13.27, -12.77}, {-12.94, -12.44}, {-22.83, -22.33},
     "-13.0 / -12.7 / -22.6 dB: the factory response at its default mix and the compressor at threshold -16 dB"},
    {40, "Compressor", {-2.41, -1.91}, {-1.74, -1.24}, {-1.74, -1.24},
     "-2.16 / -1.49 / -1.49 dB: a -12 dBFS sine is above the default threshold of -12 dB (peak detection)"},
    {41, "Zestrel", {-0.40, 0.10}, {2.87, 3.37}, {-5.51, -5.01},
     "-0.15 / +3.12 / -5.26 dB: its graphic equaliser's defaults (below) and its compressor"},
    {42, "Graphic Equalizer", {-0.40, 0.10}, {2.87, 3.37}, {0.64, 1.14},
     "-0.15 / +3.12 / +0.89 dB: the output is the sum of the 31 band filters, which is not flat with every band "
     "at 0 dB, and its gain rises with Q: at 1 kHz +3.1 dB at the default Q of 0.707, +10.3 dB at Q 20"},
    {43, "Gain", transparent, transparent, transparent, ""},
    {52, "Stutter", transparent, transparent, transparent, ""}, // untriggered, only the dry path sounds
    {54, "Widenor", {1.51, 2.01}, {2.57, 3.07}, {3.17, 3.67},
     "+1.76 / +2.82 / +3.42 dB: Width 0.5 adds a phase-widened side signal to a centred input"},
};

inline const std::vector<Exception> exceptions{
    // By design: gains that add up past +24 dBFS from a -6 dBFS input; the output stays finite.
    {18, Question::bounded, 200.0, "five shaping stages summed, band gains up to +6 dB and a post gain up to "
                                   "+24 dB reach about +41 dBFS"},
    {41, Question::bounded, 200.0, "its graphic equaliser's output is the sum of 31 band filters whose gain rises "
                                   "with Q: one band at +20 dB and Q 20 gives +54.9 dB at its centre; from -6 dBFS "
                                   "noise, every parameter at random reaches about +40 dBFS"},
    {42, Question::bounded, 200.0, "the output is the sum of 31 band filters whose gain rises with Q: one band at "
                                   "+20 dB and Q 20 gives +54.9 dB at its centre; from -6 dBFS noise, every "
                                   "parameter at random reaches about +37 dBFS"},
    {19, Question::latency, 6.0,
     "reports no latency, rightly: with its crossovers near the top of the band (seed 4036), their group delay "
     "moves the peak of its response 5 samples late"},
    {3, Question::latency, 6.0,
     "reports only its look-ahead, rightly: its bands are split by minimum-phase crossovers; noise at -12 dBFS is "
     "compressed in each band to another gain, so that the bands no longer sum flat and the crossovers' group "
     "delay moves the peak of its response 2 samples late as a stage, 5 as a master (after an oversampler whose "
     "response peaks a sample after the latency it reports)"},
    {5, Question::latency, 8.0,
     "reports no latency, rightly: its bands are split by minimum-phase crossovers, which delay nothing by a whole "
     "number of samples; with the crossovers crossed (Freq Lo 12.1 kHz above Freq Hi 96 Hz) the middle band's "
     "group delay moves the peak of its response 6 samples late"},
};

/** An effect whose FFT frame follows the prepared block size, so that at another prepared size it is built
    another way. What does not depend on the frame is still compared between the two sizes, after each output is
    moved back by the latency that size reports: the channels that keep the analysed phases sample by sample below
    16 kHz (the frame's top bins, which the transforms leave out, lie above it), and the others by their level. */
struct FrameFollowsBlock
{
    int type;
    int wholeChannels;     // 2: both channels keep their phases; 1: the left one does, the right one is turned
    double tolerance;      // the largest difference of a channel that keeps its phases, below 16 kHz
    double levelTolerance; // dB, the level of a turned channel
    const char* reason;
};

inline const std::vector<FrameFollowsBlock> framesFollowingTheBlock{
    {31, 2, 5.0e-3, 0.0,
     "the pitch shifter's frame length follows the prepared block size; at its default ratio of 1 the frames add "
     "back whole, and aligned, both channels of frames of 64 and 4096 samples differ by 0.001 below 16 kHz"},
    {54, 1, 5.0e-3, 0.5,
     "aligned, the left channel of frames of 64 and 4096 samples differs by 0.001 below 16 kHz; the right one "
     "turns each bin of the frame, bands 750 Hz wide at 64 samples and 12 Hz wide at 4096, so that only its level "
     "stays (within 0.25 dB)"},
};
// clang-format on

inline const FrameFollowsBlock* findFrame (int type)
{
    for (const auto& entry : framesFollowingTheBlock)
        if (entry.type == type)
            return &entry;
    return nullptr;
}

inline const DefaultGains* findGains (int type)
{
    for (const auto& entry : defaultGains)
        if (entry.type == type)
            return &entry;
    return nullptr;
}

/** The contract's own tolerance for a question. */
inline double contractTolerance (Question question)
{
    switch (question)
    {
        case Question::bounded:
            return 15.848932; // +24 dBFS
        case Question::flatSwitch:
            return 0.1; // dB
        case Question::latency:
            return 2.0; // samples: a filter's group delay moves the peak of its response that far
        default:
            return 1.0e-6;
    }
}

/** The tolerance for a question: the documented one, or the contract's own. */
inline double toleranceFor (int type, Question question, const char** reason = nullptr)
{
    for (const auto& e : exceptions)
        if (e.type == type && e.question == question)
        {
            if (reason != nullptr)
                *reason = e.reason;
            return e.tolerance;
        }
    return contractTolerance (question);
}

/** A switch that brings in a stage that is flat at its defaults: switched on, the effect must sound as before.
    The settings (parameter name, value in real units) make the effect work where the stage could be heard. */
struct FlatSwitch
{
    int type;
    const char* switchName;
    std::vector<std::pair<const char*, const char*>> settings;
    float amplitude;
    const char* why;
};

/** Settings under which the slicing and the prepared size are asked as well as at the defaults: parts of an
    effect that its defaults leave idle. An exception for the defaults holds here too. */
struct MovedSettings
{
    int type;
    std::vector<std::pair<const char*, const char*>> settings;
    const char* why;
};

inline const std::vector<MovedSettings> movedSettings{
    {4, {{"Time 1", "0.125"}, {"Time 2", "0.0625"}}, "at their defaults both echoes come after the half second asked"},
    {17, {{"Rate Reduction", "5"}}, "the sample-and-hold does nothing at its default of 1"},
    {18,
     {{"intPlugEnabled", "1"}, {"Drive", "12"}, {"Fatten", "50"}, {"Dist B", "50"}, {"Threshold", "-24"}},
     "a new overdrive is switched off, and its shapers and compressor idle at their defaults"},
};

/** Settings under which the reported latency is asked as well as at the defaults and at random: corners the
    random settings seldom reach. */
inline const std::vector<MovedSettings> latencySettings{
    {5, {{"Freq Lo", "12100"}, {"Freq Hi", "96"}}, "the crossovers crossed, the low one above the high one"},
};

/** Types whose reported latency no setting asked can be compared with the output by its lag as a stage, and why:
    each reports 0, and the output carries the input at no one clear lag. Their latency question asks instead
    where the response to an impulse begins: at the reported latency, or no later than `latestOnset` samples
    after it where the effect's design lets the input arrive later (said in the reason). As a master the
    oversampler's latency is reported and the lag is compared as for every type. */
struct LatencyNotCompared
{
    int type;
    int latestOnset;
    const char* reason;
};

inline const std::vector<LatencyNotCompared> latenciesNotCompared{
    {2, 0,
     "a resonant 24 dB/octave filter: its response spreads over many samples, and the output carries the input at "
     "no single lag; its response begins at once"},
    {32, 0,
     "the gate stays near its floor of -80 dB or opens on random steps: the output carries the input at lag 0 at "
     "a gain far below half"},
    {37, 0, "the amplitude modulation keeps the input at lag 0, at a gain below half once averaged over the sweeps"},
    {38, 3840,
     "the swept delay spreads the input over the lags it sweeps, so that no one lag carries half of it; it trails "
     "the input by up to twice Depth times Delay (at most 2 x 100 % x 40 ms, 3840 samples) and reaches lag 0 at "
     "the top of each sweep, so that 0 is reported"},
    {39, 0,
     "the impulse response spreads the input over its length, and the default mix keeps the direct sound far below "
     "half; the response and the direct sound begin at once"},
};

inline const LatencyNotCompared* findLatencyNotCompared (int type)
{
    for (const auto& entry : latenciesNotCompared)
        if (entry.type == type)
            return &entry;
    return nullptr;
}

inline const std::vector<FlatSwitch> flatSwitches{
    {40,
     "Enable EQ",
     {{"Threshold", "-30"}},
     0.7f,
     "the detector EQ is flat at its defaults, so switching it on leaves the gain reduction as it is"},
};
} // namespace contract
