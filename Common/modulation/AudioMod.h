#pragma once

#include "modulation/AutoMod.h"
#include "modulation/ModSource.h"
#include "modulation/dsp/AudioModShaper.h"

#include <array>
#include <atomic>

/** The audio-rate modulator: follows the plug-in's input or sidechain and writes its per-sample output,
    scaled by depth and link scalar, straight into the audio-rate buffers of the linked parameters.

    It takes its own road (`processAudioModulation`, called by the processor once per block) and is skipped
    by the per-block accumulation. Its running values live in the modulator itself (or in a voice state). */
class AudioMod : public AutoMod
{
public:
    static constexpr int maxBlock = 8192;

    /** The optional per-voice running values and output. */
    struct AudioModVoiceState
    {
        float follower = 0.0f;
        float holdCounter = 0.0f;
        float heldValue = 0.0f;
        std::array<float, maxBlock> output{};
    };

    AudioMod();
    explicit AudioMod (const juce::Array<ModSource>& sourcesToOffer);
    ~AudioMod() override;

    /** One block of audio-rate modulation (blocks longer than `maxBlock` are processed for their first
        `maxBlock` samples). Audio thread; no allocation, no waiting. */
    void processAudioModulation (const juce::AudioBuffer<float>& buffer, double sampleRate, double bpm,
                                 const float* values = nullptr, AudioModVoiceState* voice = nullptr);

    void loadScene (juce::ValueTree tree) override;
    void saveScene (juce::ValueTree tree) override;
    juce::Component* getEditor() override;

    /** The block's output before depth and link scalars. */
    const float* getOutput() const noexcept { return output.data(); }

    /** The followed entry of `sources`; the editor writes it while the audio thread reads it. */
    std::atomic<int> sourceIndex{0};

    MidiParam depth{"Depth", juce::NormalisableRange<float> (0.0f, 1.0f)};
    MidiParam skew{"Skew", juce::NormalisableRange<float> (0.0f, 1.0f)};
    MidiParam shape{"Shape", juce::NormalisableRange<float> (0.0f, 1.0f)};
    MidiParam speed{"Speed", juce::NormalisableRange<float> (0.0f, 1.0f)};
    MidiParam step{"Step", juce::NormalisableRange<float> (0.0f, 1.0f)};
    MidiParam logMode{"none", juce::NormalisableRange<float> (0.0f, 1.0f)};

    juce::Array<ModSource> sources;

    float follower = 0.0f;
    float holdCounter = 0.0f;
    float heldValue = 0.0f;

    // The block's levels, one by one.
    std::atomic<float> inputPeak{0.0f};
    std::atomic<float> outputMin{0.0f};
    std::atomic<float> outputMax{0.0f};

    /** The block's input peak and output span as one reading, for the editor's meters. */
    struct LevelReading
    {
        float inputPeak = 0.0f, outputMin = 0.0f, outputMax = 0.0f;
    };

    /** Sets the block's levels and publishes them together. Audio thread; never waits. */
    void publishLevels (float peak, float low, float high) noexcept;
    /** The last published levels. Any thread; never waits. */
    LevelReading getLevels() const noexcept { return levels.read(); }
    bool processedThisBlock = false;

private:
    // Keeps the private state alive when the display moves to a list state, so that move never frees it on
    // the audio thread.
    ModStatePtr privateState;

    void setUpParameters();

    std::array<float, maxBlock> output{};
    SeqLockValue<LevelReading> levels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioMod)
};
