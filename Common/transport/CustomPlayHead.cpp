#include "transport/CustomPlayHead.h"

#include <cmath>
#include <limits>

namespace
{
constexpr float noPendingBpm = std::numeric_limits<float>::quiet_NaN();

double positionOf (const juce::AudioPlayHead::PositionInfo& info) { return info.getPpqPosition().orFallback (0.0); }

int numeratorOf (const juce::AudioPlayHead::PositionInfo& info)
{
    if (const auto signature = info.getTimeSignature())
        return signature->numerator;

    return 4;
}
} // namespace

CustomPlayHead::CustomPlayHead()
    : pendingBpm (noPendingBpm)
{
    writer.info.setTimeSignature (TimeSignature{4, 4});
    writer.info.setFrameRate (FrameRate().withBaseRate (30));
    writer.info.setPpqPositionOfLastBarStart (0.0);
    writer.info.setPpqPosition (0.0);
    writer.info.setBpm (120.0);
    writer.info.setIsPlaying (true);
    writer.info.setIsRecording (false);
    writer.info.setIsLooping (false);
    publish (true);
}

juce::Optional<juce::AudioPlayHead::PositionInfo> CustomPlayHead::getPosition() const { return readSnapshot().info; }

CustomPlayHead::Meter CustomPlayHead::meterOf (const PositionInfo& position) noexcept
{
    Meter meter;
    meter.beatsPerMeasure = numeratorOf (position);
    meter.playing = position.getIsPlaying();

    if (const auto bpm = position.getBpm())
    {
        meter.tempo = *bpm;
        meter.hasTempo = true;
    }

    return meter;
}

bool CustomPlayHead::copyMeter (MeterCache& cache) const noexcept
{
    // The version moves after the meter it announces is published, so a meter read after seeing it is at
    // least that new; one published between the two reads is taken again on the next call.
    const auto version = meterVersion.load (std::memory_order_acquire);

    if (cache.valid && version == cache.version)
        return false;

    auto meter = publishedMeter.read();

    // A tempo typed since the last write is the transport's tempo already.
    const auto pending = pendingBpm.load (std::memory_order_acquire);

    if (!std::isnan (pending))
    {
        meter.tempo = (double) pending;
        meter.hasTempo = true;
    }

    cache.meter = meter;
    cache.version = version;
    cache.valid = true;
    return true;
}

CustomPlayHead::Snapshot CustomPlayHead::readSnapshot() const
{
    auto snapshot = published.read();

    // A tempo typed since the last write is the transport's tempo already.
    const auto pending = pendingBpm.load (std::memory_order_acquire);

    if (!std::isnan (pending))
        snapshot.info.setBpm ((double) pending);

    return snapshot;
}

bool CustomPlayHead::applyPendingBpm()
{
    auto pending = pendingBpm.load (std::memory_order_acquire);

    if (std::isnan (pending))
        return false;

    writer.info.setBpm ((double) pending);

    // A newer tempo that arrived meanwhile stays pending for the next write.
    pendingBpm.compare_exchange_strong (pending, noPendingBpm, std::memory_order_acq_rel);
    return true;
}

void CustomPlayHead::publish (bool meterMayHaveChanged)
{
    published.write (writer);
    countWrite();

    // A reader's meter may hold a typed tempo that this write replaced (a host's tempo wins over it) even when
    // the published meter itself stays the same, so taking a pending tempo always counts as a change.
    const auto meter = meterOf (writer.info);

    if (meterMayHaveChanged || meter.tempo != lastMeter.tempo || meter.beatsPerMeasure != lastMeter.beatsPerMeasure
        || meter.hasTempo != lastMeter.hasTempo || meter.playing != lastMeter.playing)
    {
        lastMeter = meter;
        publishedMeter.write (meter);
        meterVersion.fetch_add (1, std::memory_order_release);
    }
}

void CustomPlayHead::setBpm (float bpm)
{
    pendingBpm.store (bpm, std::memory_order_release);
    meterVersion.fetch_add (1, std::memory_order_release);
}

void CustomPlayHead::updateFromDAW (juce::AudioPlayHead* host)
{
    if (host == nullptr)
        return;

    if (const auto hostPosition = host->getPosition())
        updateFromPosition (*hostPosition);
}

[[gnu::always_inline]] inline void CustomPlayHead::copyMovingFields (const PositionInfo& hostPosition)
{
    const auto ppq = hostPosition.getPpqPosition().orFallback (writer.previousPpq);
    writer.previousPpq = ppq;
    writer.info.setPpqPosition (ppq);

    writer.info.setPpqPositionOfLastBarStart (hostPosition.getPpqPositionOfLastBarStart().orFallback (0.0));
    writer.info.setTimeInSeconds (hostPosition.getTimeInSeconds());
    writer.info.setTimeInSamples (hostPosition.getTimeInSamples());
}

std::uint32_t CustomPlayHead::updateFromPosition (const PositionInfo& hostPosition, std::uint32_t lastWrite)
{
    const juce::SpinLock::ScopedTryLockType lock (writerLock);

    if (!lock.isLocked())
        return 0;

    // The caller's own last write is the last one, nothing else has written since and no typed tempo waits:
    // every field but the moving ones would be copied with the value it holds already, and the meter stays as
    // that write left it. The moving ones are copied as below, and the whole is published again (most blocks).
    if (lastWrite != 0 && lastWrite == writes && std::isnan (pendingBpm.load (std::memory_order_acquire)))
    {
        copyMovingFields (hostPosition);
        published.write (writer);
        countWrite();
        return writes;
    }

    const auto tookPendingTempo = applyPendingBpm();

    if (const auto signature = hostPosition.getTimeSignature())
        writer.info.setTimeSignature (*signature);

    writer.info.setBpm (hostPosition.getBpm().orFallback (writer.info.getBpm().orFallback (120.0)));

    copyMovingFields (hostPosition);
    writer.info.setFrameRate (hostPosition.getFrameRate());

    writer.info.setIsPlaying (hostPosition.getIsPlaying());
    writer.info.setIsRecording (hostPosition.getIsRecording());
    writer.info.setIsLooping (hostPosition.getIsLooping());

    publish (tookPendingTempo);
    return writes;
}

void CustomPlayHead::moveMarkers (int numSamples, float sampleRate)
{
    const juce::SpinLock::ScopedTryLockType lock (writerLock);

    if (!lock.isLocked())
        return;

    const auto tookPendingTempo = applyPendingBpm();

    // Whole samples add up exactly; a float sum would stop counting small blocks after a few minutes.
    const auto timeInSamples = writer.info.getTimeInSamples().orFallback (0) + (juce::int64) numSamples;
    writer.info.setTimeInSamples (timeInSamples);

    writer.previousPpq = positionOf (writer.info);

    const auto beatsPerSecond = writer.info.getBpm() ? (float) *writer.info.getBpm() * (1.0f / 60.0f) : 2.0f;
    const auto increment = (1.0f / sampleRate) * beatsPerSecond * (float) numSamples;
    const auto position = writer.previousPpq + (double) increment;
    writer.info.setPpqPosition (position);
    writer.info.setIsPlaying (true);

    // The numerator counts quarter notes whatever the denominator; landing exactly on the bar line does
    // not start the bar yet.
    const auto lastBarStart = writer.info.getPpqPositionOfLastBarStart().orFallback (0.0);

    if ((float) (position - lastBarStart) > (float) numeratorOf (writer.info))
        writer.info.setPpqPositionOfLastBarStart (std::trunc (position));

    if (sampleRate > 0.0f)
        writer.info.setTimeInSeconds ((double) ((float) timeInSamples / sampleRate));

    publish (tookPendingTempo);
}

int CustomPlayHead::getBeatsPerMeasure() const { return numeratorOf (readSnapshot().info); }

int CustomPlayHead::getCurrentBeat() const
{
    const auto snapshot = readSnapshot();
    const auto numerator = numeratorOf (snapshot.info);

    if (numerator == 0)
        return 1;

    const auto beat = (juce::int64) (float) positionOf (snapshot.info);
    return (int) (beat % numerator) + 1;
}

int CustomPlayHead::getCurrentMeasure() const
{
    const auto snapshot = readSnapshot();
    const auto numerator = numeratorOf (snapshot.info);

    if (numerator == 0)
        return 0;

    return (int) (juce::int64) (positionOf (snapshot.info) / numerator);
}

int CustomPlayHead::getCurrentEigth() const
{
    return (int) ((juce::int64) (2.0 * positionOf (readSnapshot().info)) % 8);
}

int CustomPlayHead::getCurrentSixteenth() const
{
    return (int) ((juce::int64) (4.0 * positionOf (readSnapshot().info)) % 16);
}

double CustomPlayHead::getMeterPercentage() const
{
    const auto x = (float) positionOf (readSnapshot().info) * 0.25f;
    return (double) (x - std::trunc (x));
}

bool CustomPlayHead::isCrossingEigthNote() const
{
    const auto snapshot = readSnapshot();
    return (juce::int64) (2.0 * positionOf (snapshot.info)) != (juce::int64) (2.0 * snapshot.previousPpq);
}

bool CustomPlayHead::isCrossingSixteenthNote() const
{
    const auto snapshot = readSnapshot();
    return (juce::int64) (4.0 * positionOf (snapshot.info)) != (juce::int64) (4.0 * snapshot.previousPpq);
}
