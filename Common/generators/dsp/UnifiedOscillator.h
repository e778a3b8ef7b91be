#pragma once

#include "generators/dsp/BlepTable.h"
#include "generators/dsp/WavetableGrid.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>
#include <vector>

/** Four-point cubic (Catmull-Rom) through y1 and y2 at fraction t, with y0 and y3 as the outer points. */
inline float catmullRom (float y0, float y1, float y2, float y3, float t) noexcept
{
    const auto a1 = 0.5f * (y2 - y0);
    const auto a2 = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
    const auto a3 = -0.5f * y0 + 1.5f * y1 - 1.5f * y2 + 0.5f * y3;
    return y1 + t * (a1 + t * (a2 + t * a3));
}

/** Cheap log2: the float's exponent plus its mantissa as a linear fraction (exact at powers of two). */
float fastLog2 (float x) noexcept;

struct UnisonVoiceParams
{
    float detune = 1.0f; // rate ratio to the master rate
    float pan = 0.0f;    // -1 left .. 1 right, scaled by the spread
    float gain = 1.0f;
    float phaseDegrees = 0.0f; // start phase; 0 spreads the voices automatically
};

/** One voice's state, kept by the caller between blocks. A phase of all ones means "not started". */
struct UnisonOscillatorState
{
    static constexpr std::uint64_t notStarted = ~std::uint64_t{};

    double startPhase = 0.0;
    double syncOffset = 0.0;
    float drift = 0.0f;
    bool crossfadeMode = false;
    float crossfadePos = 1.0f;
    float crossfadeStep = 0.0f;
    std::uint64_t phase = notStarted; // 32.32 fixed point, in table samples
    double masterPhase = 0.0;
    float crossfadeFrom = 0.0f;
    float crossfadeSlope = 0.0f;
    double phaseOffset = 0.0;
    float feedbackSample = 0.0f;
    float feedbackSmoothed = 0.0f;
};

/** What one block of the unison stack is rendered from. Phases and increments are in table samples. */
struct UnisonRenderContext
{
    int numVoices = 1;
    double noteTime = 0.0; // 0 restarts every voice
    double masterPhase = 0.0;
    double masterIncrement = 0.0;
    const UnisonVoiceParams* voiceParams = nullptr;
    UnisonOscillatorState* voiceStates = nullptr;
    const float* positionBuffer = nullptr;
    const float* gainBuffer = nullptr;
    const float* spreadBuffer = nullptr;
    const float* phaseModBuffer = nullptr;
    float phaseModDepth = 0.0f;
    float levelOffset = 0.0f;
    float syncRatio = 1.0f;
    bool useBlep = true;
    float levelBias = 0.0f;
    float position = 0.0f;
    float phaseLock = 0.0f;
    float stereoSpread = 0.0f;
    float driftAmount = 0.0f;
    float feedback = 0.0f;
    float feedbackBoost = 0.0f;
    float feedbackSmoothing = 1.0f;
    float baseIncrement = 0.0f;
};

/** Renders a unison stack of wavetable voices: row and level morphing, drift, feedback, stereo spread
    and hard sync whose jumps are smoothed by step corrections or a short crossfade.
    Audio thread only; allocates only when a block is longer than any before. */
class UnifiedOscillator
{
public:
    static constexpr int maxSyncRecords = 64;
    static constexpr int maxActiveBleps = 128;
    static constexpr int blepScratchSize = 16384;
    static constexpr int maxRowLength = 4096;

    UnifiedOscillator();

    /** Keeps a copy of the grid to read from. */
    void setGrid (std::shared_ptr<WavetableGrid> newGrid);

    /** Adds the voices into the buffer's first two channels (the one channel twice when mono). */
    void getNextBlock (juce::AudioBuffer<float>& buffer, const UnisonRenderContext& context);

    int getNumSyncRecords() const noexcept { return numSyncRecords; }
    int getNumActiveBleps() const noexcept;

private:
    struct SyncRecord
    {
        double time = -1.0;
        float level = 0.0f;
        float values[4]{}; // old left, new left, old right, new right
        float slopes[4]{};
    };

    struct BlendKey
    {
        int row = -1, level = -1;
        float rowFraction = -1.0f, levelFraction = -1.0f;
    };

    void coldInitVoice (UnisonOscillatorState& state, const UnisonVoiceParams& params,
                        const UnisonRenderContext& context, int voiceIndex, double masterPhase, float levelBias,
                        bool syncActive, int& blepLength);
    void mixVoiceToBuffer (juce::AudioBuffer<float>& buffer, const UnisonRenderContext& context,
                           const UnisonVoiceParams& params, int numSamples);
    void ensureBlendedRow (float position, float level);
    void addSyncRecord (double time, float level, const float* values, const float* slopes);
    void convertSyncRecords (juce::AudioBuffer<float>& buffer, int numSamples);
    void applyActiveBleps (float* left, float* right, int numSamples);
    float readRow (const float* row, int index, float t) const noexcept;

    juce::AudioBuffer<float> voiceBuffer;
    std::shared_ptr<WavetableGrid> grid;
    int tableSize = 0;
    int tableMask = 0;
    int numRows = 0;
    const float* tableData = nullptr;

    std::vector<float> blendedRow;
    BlendKey blendKey;

    SyncRecord syncRecords[maxSyncRecords];
    int numSyncRecords = 0;
    ActiveBlep activeBleps[maxActiveBleps];
    std::vector<float> blepStep, blepRamp;

    std::shared_ptr<const BlepTable> blepTable;
    juce::Random random;
};
