/*
 * Computes the residual of a minimum-phase, band-limited step and stretches it to a chosen
 * limiting frequency. The first generator constructed runs the costly part: a windowed sinc goes
 * through RealCepstrum and MinimumPhase, and its running sum becomes the step. That residual is
 * shared by the process under residualMutex, while each generator keeps its own stretched copy in
 * filteredBlep. Separately, a generator holds a small list of pending offsets, which getNextBleps
 * hands over and empties.
 */
#include "generators/dsp/MinBlepGenerator.h"

#include <complex>
#include <mutex>
#include <vector>

namespace
{
// The residual is the same for the whole process, so it is built once and only read afterwards.
juce::Array<float> minBlepArray;
juce::Array<float> minBlepDerivArray;
std::mutex residualMutex;

using Complex = std::complex<float>;

// Evaluates the transform sum directly, which is slow (n squared) but works for any n, not just
// powers of two. Only the inverse divides by n, so forward then inverse returns the input. k * j
// is an int product, which fits for n up to 46341.
std::vector<Complex> directTransform (int n, const Complex* input, bool inverse)
{
    std::vector<Complex> output ((size_t) n);
    const auto sign = inverse ? 1.0f : -1.0f;

    for (int k = 0; k < n; ++k)
    {
        Complex sum{};
        for (int j = 0; j < n; ++j)
        {
            const auto theta = juce::MathConstants<float>::twoPi * (float) (k * j) / (float) n;
            sum += input[j] * Complex (std::cos (theta), sign * std::sin (theta));
        }
        output[(size_t) k] = inverse ? sum / (float) n : sum;
    }

    return output;
}
} // namespace

MinBlepGenerator::MinBlepGenerator()
{
    // Takes and releases residualMutex itself. The mutex is not recursive, so it may be locked
    // here only after this call.
    buildBlep();

    const std::lock_guard<std::mutex> lock (residualMutex);
    filteredBlep.setSize (1, minBlepArray.size());
    if (minBlepArray.size() > 0)
        filteredBlep.copyFrom (0, 0, minBlepArray.getRawDataPointer(), minBlepArray.size());
}

MinBlepGenerator::~MinBlepGenerator() = default;

void MinBlepGenerator::buildBlep()
{
    const std::lock_guard<std::mutex> lock (residualMutex);
    if (!minBlepArray.isEmpty())
        return;

    // Uses the oversampling this generator has while it is being constructed; setting it later
    // does not change the shared residual. With 8 crossings and fourfold oversampling, n would be
    // 65.
    const auto n = (int) (2.0f * (float) zeroCrossings * overSampling + 1.0f);
    if (n < 2)
        return;

    std::vector<float> sinc ((size_t) n);
    const auto a = -0.9f * (float) zeroCrossings;

    for (int i = 0; i < n; ++i)
    {
        // Runs evenly from a to -a, that is over 0.9 of the zero crossings on either side.
        const auto x = a + (float) i / (float) (n - 1) * (-2.0f * a);
        const auto px = juce::MathConstants<float>::pi * x;
        // The limit of sin (px) / px at 0 is 1; dividing there would give NaN.
        const auto h = x == 0.0f ? 1.0f : std::sin (px) / px;
        const auto theta = juce::MathConstants<float>::twoPi * (float) i / (float) (n - 1);
        // Blackman window: 0 at both ends and 1 in the middle, so the cut-off sinc has no edges.
        const auto window = 0.42f - 0.5f * std::cos (theta) + 0.08f * std::cos (2.0f * theta);
        sinc[(size_t) i] = h * window;
    }

    std::vector<float> cepstrum ((size_t) n), minimumPhase ((size_t) n);
    // Minimum phase moves the energy of the pulse to its start, so the correction can begin at the
    // jump and needs no samples from before it.
    RealCepstrum (n, sinc.data(), cepstrum.data());
    MinimumPhase (n, cepstrum.data(), minimumPhase.data());

    std::vector<float> step ((size_t) n);
    float sum = 0.0f;
    // Summing the pulse gives the step, which is then scaled to end at exactly 1.
    for (int i = 0; i < n; ++i)
    {
        sum += minimumPhase[(size_t) i];
        step[(size_t) i] = sum;
    }

    const auto norm = 1.0f / step[(size_t) (n - 1)];
    for (auto& v : step)
        v *= norm;

    // The residual starts at 1, where v equals s0, and ends at s0, where v is 1.
    const auto s0 = step[0];
    minBlepArray.ensureStorageAllocated (n);
    for (auto v : step)
        minBlepArray.add (1.0f + s0 - v);

    minBlepDerivArray.ensureStorageAllocated (n);
}

void MinBlepGenerator::setLimitingFreq (float f)
{
    // The lower limit keeps the scale in filterBlep above zero for any positive oversampling.
    limitingFreq = juce::jlimit (0.001f, 1.0f, f);
    filterBlep();
}

void MinBlepGenerator::filterBlep()
{
    const std::lock_guard<std::mutex> lock (residualMutex);
    const auto n = minBlepArray.size();
    if (n == 0)
        return;

    // A lower frequency means a longer table. With 1000 source values and fourfold oversampling,
    // 0.45 gives a scale of 0.9 and 1111 values; 0.225 gives 2222.
    const auto scale = (float) ((double) overSampling * ((double) limitingFreq * 0.5));
    auto length = (int) ((float) n / scale);
    if (length < 2)
        length = 1;

    if (filteredBlep.getNumSamples() != length || filteredBlep.getNumChannels() != 1)
        filteredBlep.setSize (1, length);

    auto* out = filteredBlep.getWritePointer (0);
    const auto* r = minBlepArray.getRawDataPointer();

    for (int i = 0; i < length; ++i)
    {
        // Linear interpolation stretches the residual over the new length; the index limit repeats
        // the last value where k + 1 would run past the end.
        const auto p = (float) i * (float) n / (float) length;
        const auto k = (int) p;
        const auto t = p - (float) k;
        out[i] = (1.0f - t) * r[k] + t * r[juce::jmin (k + 1, n - 1)];
    }
}

juce::Array<float> MinBlepGenerator::getMinBlepArray()
{
    const std::lock_guard<std::mutex> lock (residualMutex);
    return minBlepArray;
}

juce::Array<float> MinBlepGenerator::getMinBlepDerivArray()
{
    const std::lock_guard<std::mutex> lock (residualMutex);
    return minBlepDerivArray;
}

void MinBlepGenerator::addBlep (BlepOffset b)
{
    // At most eleven offsets are held; further ones are dropped until the list is emptied.
    if (blepOffsets.size() > 10)
        return;

    // Fixed at the time of adding, so a later change of frequency does not touch offsets already
    // queued.
    b.scale = overSampling * limitingFreq;
    blepOffsets.add (b);
}

void MinBlepGenerator::addBlepArray (const juce::Array<BlepOffset>& offsets)
{
    // Entries are added as they come, with the scale they already carry.
    const juce::ScopedLock sl (blepOffsets.getLock());
    blepOffsets.addArray (offsets);
}

juce::Array<MinBlepGenerator::BlepOffset> MinBlepGenerator::getNextBleps()
{
    // One lock around copying and clearing, so an offset added from another thread is not lost in
    // between.
    const juce::ScopedLock sl (blepOffsets.getLock());
    juce::Array<BlepOffset> copy;
    copy.addArray (blepOffsets);
    blepOffsets.clearQuick();
    return copy;
}

void MinBlepGenerator::clear() { blepOffsets.clear(); }

bool MinBlepGenerator::isClear() const { return blepOffsets.isEmpty(); }

void MinBlepGenerator::RealCepstrum (int n, const float* signal, float* cepstrum)
{
    std::vector<Complex> input ((size_t) n);
    for (int j = 0; j < n; ++j)
        input[(size_t) j] = signal[j];

    auto spectrum = directTransform (n, input.data(), false);
    // Only the magnitude is kept. A bin of exactly 0 would give minus infinity and spoil the whole
    // cepstrum.
    for (auto& x : spectrum)
        x = Complex (std::log (std::abs (x)), 0.0f);

    const auto result = directTransform (n, spectrum.data(), true);
    for (int j = 0; j < n; ++j)
        cepstrum[j] = result[(size_t) j].real();
}

void MinBlepGenerator::MinimumPhase (int n, const float* cepstrum, float* result)
{
    std::vector<Complex> folded ((size_t) n, Complex{});
    const auto half = n / 2;
    // Folds the symmetric cepstrum onto its first half. For n = 8, entry 0 is kept, 1 to 3 are
    // doubled, 4 is kept and 5 to 7 stay zero.
    folded[0] = cepstrum[0];
    for (int j = 1; j < half; ++j)
        folded[(size_t) j] = 2.0f * cepstrum[j];
    if (n % 2 == 0)
        folded[(size_t) half] = cepstrum[half];

    auto spectrum = directTransform (n, folded.data(), false);
    // The complex exponential undoes the logarithm: the real part becomes the magnitude, the
    // imaginary part the new phase.
    for (auto& x : spectrum)
        x = std::exp (x.real()) * Complex (std::cos (x.imag()), std::sin (x.imag()));

    const auto signal = directTransform (n, spectrum.data(), true);
    for (int j = 0; j < n; ++j)
        result[j] = signal[(size_t) j].real();
}
