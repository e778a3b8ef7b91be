#include "generators/WaveGenerator.h"

#include <cmath>

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;
constexpr float pi = juce::MathConstants<float>::pi;

/** Highest harmonic left in each band-limit level of an algorithmic grid (its cutoff plus taper). */
constexpr int highestHarmonic[WavetableGrid::numLevels] = {1023, 575, 319, 191, 95, 47, 23, 11, 7, 5, 4};

/** The widest tone offset in semitones the parameters can ask for: the tear (0..24) plus the pitch offset
    (-24..24). */
constexpr float minToneOffset = -24.0f;
constexpr float maxToneOffset = 48.0f;

/** A stored number limited to [low, high]; `fallback` when it is missing or not a finite number. */
float storedSetting (const juce::ValueTree& tree, const juce::Identifier& key, float fallback, float low, float high)
{
    const auto& stored = tree.getProperty (key);
    const auto isNumber = stored.isInt() || stored.isInt64() || stored.isDouble() || stored.isBool();
    const auto isNumberText = stored.isString() && stored.toString().trim().isNotEmpty()
                              && stored.toString().trim().containsOnly ("0123456789+-.eE");
    if (!isNumber && !isNumberText)
        return fallback;

    const auto value = (double) stored;
    return std::isfinite (value) ? (float) juce::jlimit ((double) low, (double) high, value) : fallback;
}
} // namespace

WaveGenerator::WaveGenerator()
    : manager (WavetableManager::getInstance())
    , oscillator (std::make_unique<UnifiedOscillator>())
    , blepTable (BlepTable::get())
{
}

WaveGenerator::~WaveGenerator() = default;

void WaveGenerator::prepareToPlay (float newSampleRate)
{
    sampleRate = newSampleRate;

    // Hosts render at once after preparing (an offline export most of all): the first block must read the
    // shape's own grid, not the fallback sine that a render landing later would replace.
    if (manager != nullptr)
        manager->makeAlgorithmicWaveNow (waveType);
}

float WaveGenerator::getWaveLengthSamples() const { return twoPi / currentFreq.load(); }

bool WaveGenerator::isMute() const { return volume.load() == 0.0f; }

void WaveGenerator::clear() { phase = phaseAngleTarget.load(); }

void WaveGenerator::setBlepOvertoneDepth (float depth)
{
    blepOvertoneDepth = depth;
    triggerRefresh();
}

void WaveGenerator::triggerRefresh()
{
    // A restore sounds restored from the next block: the restored shape's grid is there before it returns.
    if (manager != nullptr)
        manager->makeAlgorithmicWaveNow (waveType);

    sendChangeMessage();
}

std::shared_ptr<WavetableGrid> WaveGenerator::getGridForCurrentWaveType() { return refreshGridForCurrentWaveType(); }

const std::shared_ptr<WavetableGrid>& WaveGenerator::fetchGridForCurrentWaveType()
{
    const int type = waveType;

    // A grid that was not rendered yet reads as the fallback sine: keep asking until the real one
    // arrives, or a shape chosen before its grid existed would play a sine until the next change.
    const auto holdsFallback = grid == nullptr || (manager != nullptr && manager->isFallback (grid));

    if (manager != nullptr && (type != gridWaveType || holdsFallback))
    {
        // Common types have a ready-made name, so this allocates nothing; a busy lock keeps the
        // current grid and the fetch is tried again next block.
        if (manager->tryGetGrid (WavetableManager::getAlgorithmicGridName (type), grid))
        {
            gridWaveType = type;
            oscillator->setGrid (grid);
        }
    }

    settledGrid = grid != nullptr && manager != nullptr && !manager->isFallback (grid) ? grid.get() : nullptr;
    return grid;
}

int WaveGenerator::getAliasFreeLevel (float phaseIncrement) noexcept
{
    for (int level = 0; level < WavetableGrid::numLevels; ++level)
        if ((float) highestHarmonic[level] * phaseIncrement < pi)
            return level;

    return WavetableGrid::numLevels - 1;
}

int WaveGenerator::getReadLevel (float ratio) const
{
    // Every caller passes ratio 1, where the logarithm is 0.
    const auto octaves = ratio > 1.0f ? std::log2 (ratio) : 0.0f;
    const auto depthLevel = blepOvertoneDepth.load() * 10.0f / 100.0f - 2.0f * octaves;
    auto level = juce::jlimit (0, WavetableGrid::numLevels - 1, (int) depthLevel);

    // The flag asks for output without aliasing: a fast wave never reads a level whose harmonics
    // reach half the sample rate, whatever the brightness.
    if (bandLimited)
        level = juce::jmax (level, getAliasFreeLevel (currentFreq.load() * juce::jmax (1.0f, toneMultiplier.load())));

    return level;
}

float WaveGenerator::skewAngle (float angle) const { return WaveReader::skewAngle (skew.load(), angle); }

WaveReader WaveGenerator::makeReader (const WavetableGrid* gridToRead, float ratio) const
{
    WaveReader reader;
    reader.skew = skew.load();
    reader.distorts = ratio == 1.0f;
    reader.waveType = waveType.load();

    if (gridToRead == nullptr || !gridToRead->ready || !gridToRead->hasSamples())
        return reader;

    const auto rows = gridToRead->numRows;
    const auto row = juce::jlimit (0, rows - 1, (int) ((float) (rows - 1) * (1.0f + reader.skew) * 0.5f));
    reader.samples = gridToRead->getRow (getReadLevel (ratio), row);
    reader.length = gridToRead->samplesPerRow;
    reader.wrapMask = juce::isPowerOfTwo (reader.length) ? reader.length - 1 : 0;
    reader.toIndex = (float) reader.length / twoPi;
    return reader;
}

float WaveGenerator::getValueAt (const WavetableGrid* gridToRead, float angle, float ratio) const
{
    return makeReader (gridToRead, ratio).valueAt (angle);
}

float WaveGenerator::getValueAt (float angle, float ratio) const
{
    if (manager == nullptr)
        return getValueAt (nullptr, angle, ratio);

    const auto current = manager->getGrid (WavetableManager::getAlgorithmicGridName (waveType));
    return getValueAt (current.get(), angle, ratio);
}

void WaveGenerator::renderSnapshot (juce::AudioBuffer<float>& buffer, int numSamples, int type) const
{
    if (type == -1)
        type = waveType;

    numSamples = juce::jmax (0, numSamples);
    buffer.setSize (1, numSamples);
    buffer.clear();

    const auto snapshotGrid =
        manager != nullptr ? manager->getGrid (WavetableManager::getAlgorithmicGridName (type)) : nullptr;
    auto* out = buffer.getWritePointer (0);

    if (snapshotGrid == nullptr || !snapshotGrid->ready || snapshotGrid->samplesPerRow <= 0
        || !snapshotGrid->hasSamples())
    {
        for (int i = 0; i < numSamples; ++i)
            out[i] = getValueAt (nullptr, twoPi * (float) i / (float) numSamples, 1.0f);
        return;
    }

    const auto rows = snapshotGrid->numRows;
    const auto length = snapshotGrid->samplesPerRow;
    const auto row = juce::jlimit (0, rows - 1, (int) ((float) (rows - 1) * (1.0f + skew.load()) * 0.5f));
    const auto level = juce::jlimit (0, 10, juce::roundToInt (6.0f - 6.0f * blepOvertoneDepth.load() / 100.0f));
    const auto* samples = snapshotGrid->getRow (level, row);

    const auto cycles = toneOffset.load() == 0.0f ? 1.0f : toneMultiplier.load();
    const auto& blepLevel = blepTable->getLevel (juce::jmin (level, 9));
    const auto tableLength = blepLevel.length;
    const auto step = 100.0f * juce::jmax (cycles, 0.1f);
    const auto blepEnabled = cycles > 1.0f && (float) tableLength / step >= 3.0f;

    float previousF = 0.0f;
    int previousIndex = 0;
    float blepPosition = -1.0f;
    float blepAmplitude = 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto base = 1.5f * (float) i / (float) numSamples - 0.25f;
        const auto F = base - std::floor (base);
        const auto index = (int) (cycles * F * (float) length) % length;

        if (blepEnabled && i > 0 && F < previousF)
        {
            blepPosition = 0.0f;
            blepAmplitude = samples[previousIndex] - samples[0];
        }

        float correction = 0.0f;
        if (blepPosition >= 0.0f && blepPosition < (float) tableLength)
        {
            const auto k = juce::jlimit (0, tableLength - 2, (int) blepPosition);
            const auto s0 = blepLevel.stepTable[(size_t) k];
            const auto s1 = blepLevel.stepTable[(size_t) k + 1];
            correction = (s0 + (s1 - s0) * (blepPosition - (float) k)) * blepAmplitude;
            blepPosition += step;
            if (blepPosition >= (float) tableLength)
                blepPosition = -1.0f;
        }

        out[i] = samples[index] + correction;
        previousF = F;
        previousIndex = index;
    }
}

void WaveGenerator::getNextBlock (juce::AudioBuffer<float>& buffer, const UnisonRenderContext& context)
{
    if (manager == nullptr)
        return;

    const auto voices = (size_t) juce::jmax (1, context.numVoices);
    if (voiceStates.size() != voices)
        voiceStates.assign (voices, UnisonOscillatorState{});

    auto local = context;
    local.voiceStates = voiceStates.data();

    skew = 2.0f * context.position - 1.0f;
    toneOffset = 12.0f * std::log2 (context.syncRatio);

    if (waveType != gridWaveType)
        getGridForCurrentWaveType();

    oscillator->getNextBlock (buffer, local);
}

void WaveGenerator::saveScene (juce::ValueTree tree) const
{
    tree.setProperty ("waveType", (int) waveType, nullptr);
    tree.setProperty ("volume", (double) volume, nullptr);
    tree.setProperty ("pan", (double) pan, nullptr);
    tree.setProperty ("skew", (double) skew, nullptr);
    tree.setProperty ("blepOvertoneDepth", (double) blepOvertoneDepth, nullptr);
    tree.setProperty ("phaseAngleTarget", (double) phaseAngleTarget.load(), nullptr);
    tree.setProperty ("stereo", (bool) stereo, nullptr);
    tree.setProperty ("hardSync", (bool) hardSync, nullptr);
    tree.setProperty ("toneOffset", 12.0 * std::log2 ((double) toneMultiplier), nullptr);
}

void WaveGenerator::loadScene (juce::ValueTree tree)
{
    // A scene is outside input: every setting is brought into the range the panels and parameters can set,
    // so that no stored number reaches the grid renderer, the row and level arithmetic or the oscillator
    // unchecked. An unknown shape is the default sine; it would otherwise cost a grid of its own.
    const auto type = storedSetting (tree, "waveType", (float) WaveType::sine, -1.0f, (float) WaveType::noise + 1.0f);
    waveType = type >= (float) WaveType::sine && type <= (float) WaveType::noise ? (int) type : (int) WaveType::sine;
    volume = storedSetting (tree, "volume", volume, 0.0f, 1.0f);
    pan = storedSetting (tree, "pan", pan, 0.0f, 1.0f);
    skew = storedSetting (tree, "skew", 0.0f, -1.0f, 1.0f);
    blepOvertoneDepth = storedSetting (tree, "blepOvertoneDepth", 50.0f, 0.0f, 100.0f);
    phaseAngleTarget = storedSetting (tree, "phaseAngleTarget", phaseAngleTarget, -pi, pi);
    stereo = (bool) tree.getProperty ("stereo", false);
    hardSync = true;

    const auto offset = storedSetting (tree, "toneOffset", 0.0f, minToneOffset, maxToneOffset);
    toneOffset = offset;
    toneMultiplier = std::pow (2.0f, offset / 12.0f);

    // A restore sounds restored from the next block: the restored shape's grid is there before it returns.
    if (manager != nullptr)
        manager->makeAlgorithmicWaveNow (waveType);

    sendChangeMessage();
}
