#pragma once

#include "parameters/Quantisation.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

/** One automation point recorded while a parameter is being recorded: a value at a time in samples from the
    start of the block being built. */
struct RealTimeCurve
{
    float value = 0.0f;
    double time = 0.0;
};

/** The value model behind every host parameter. Linked parameters share one object, so whatever must stay
    identical across them lives here: the value in real units and its normalised twin, units, the three
    quantisation records (free, beat, pitch) with their ranges and defaults, gesture and enabled flags,
    listeners, the modulation storage the per-block modulation fills, automation points, icons and colour.

    Threads: the message thread builds and configures it; the audio thread writes values without
    notification and fills the modulation storage. Only the visual modulation value and the peaks are read
    across threads, so only they are atomic; everything else relies on the owners' thread discipline. */
class ParameterValueObject : public juce::ReferenceCountedObject, private juce::AsyncUpdater
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ParameterValueObject>;

    static constexpr int modBufferSize = 8192;
    static constexpr int modHistorySize = 64;

    struct QuantProperties
    {
        bool enabled = false;
        juce::NormalisableRange<float> maxRange;
        juce::NormalisableRange<float> currentRange;
        // The widest range the code that builds the parameter gives it. A stored range (outside input) may
        // narrow the max range but never leave this: the processors rely on it to stay stable.
        juce::Range<float> ownRange{0.0f, 1.0f};
        int key = 0;
        bool keySelectable = false;
        juce::String units;
        // A default given in real units is kept as its linear proportion of the max range (so a later
        // skew or mapping still places it on the same real value); one given normalised is a position.
        float defaultValue = 0.0f;
        bool defaultIsProportion = false;
    };

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void PVO_Changed (ParameterValueObject&) = 0;
    };

    struct RealTimeDataSorter
    {
        static int compareElements (const RealTimeCurve& a, const RealTimeCurve& b) noexcept
        {
            return a.time < b.time ? -1 : (b.time < a.time ? 1 : 0);
        }
    };

    ParameterValueObject();
    ~ParameterValueObject() override;

    //==============================================================================
    // Value

    /** The value in real units. */
    float getValue() const noexcept { return value; }

    /** Stores v (|v| <= 1e-8 and NaN store 0), stamps the change time and, when notify is set, calls the
        listeners most recently added first, on this thread. Nothing happens when v equals the stored value. */
    void setValue (float v, bool notify);

    /** The value's linear proportion of the active kind's current range. */
    float getValueProp() const;
    void setValueProp (float proportion);

    /** Calls the listeners now (true) or later on the message thread (false). */
    void sendMessage (bool synchronous);

    void add_PVO_Listener (Listener*);
    void remove_PVO_Listener (Listener*);

    juce::uint32 getTimeOfLastChange() const noexcept { return lastChangeMs; }

    //==============================================================================
    // Ranges and defaults, all of the active kind unless said otherwise

    juce::NormalisableRange<float>& getMaxRange() { return activeRecord().maxRange; }
    juce::NormalisableRange<float>& getCurrentRange() { return activeRecord().currentRange; }
    const juce::NormalisableRange<float>& getMaxRange() const { return activeRecord().maxRange; }
    const juce::NormalisableRange<float>& getCurrentRange() const { return activeRecord().currentRange; }

    /** The free (unquantised) record's max range, whatever kind is active. */
    const juce::NormalisableRange<float>& getBaseRange() const { return unquantised.maxRange; }

    void setMaxRange (float min, float max);
    void setRange (float min, float max);
    void resetToMaxRange();
    void resetRanges();
    void copyRanges (ParameterValueObject& other);
    void setSkewFactor (double skew);

    float getDefaultValue() const;
    void setDefaultValue (float v, bool isNormalised);

    //==============================================================================
    // Quantisation

    void setBeatQuant (BeatQuantizations::Beat);
    void setPitchQuant (MusicalScales::Scale);
    void setQKey (int key);
    void setQProps (QuantizeType, juce::NormalisableRange<float> range, int key, bool keySelectable);
    QuantProperties getQProps (QuantizeType) const;

    /** The record of the kind itself, for code that restores stored ranges (t outside 1..2: the free record). */
    QuantProperties& getQPropsRef (QuantizeType);
    float quantizeValue (float x) const;

    bool isQuantizing() const noexcept { return activeKind != noQuantize; }
    bool isQuantizingBeat() const noexcept { return activeKind == beatQuantize; }
    bool isQuantizingPitch() const noexcept { return activeKind == pitchQuantize; }
    QuantizeType getActiveKind() const noexcept { return activeKind; }

    int getBeatQuant() const noexcept { return beatKind; }
    int getPitchQuant() const noexcept { return pitchScale; }
    int getQKey() const noexcept { return pitch.key; }

    /** Sets the parameter's base units (the free record's), which also show while no kind is active. */
    void setCurrentUnits (juce::String units);
    const juce::String& getCurrentUnits() const noexcept { return currentUnits; }

    /** Moves on every change of the current units: the audio thread keeps what it worked out from the units
        text until this moves, rather than comparing the text every block. */
    juce::uint32 getUnitsSerial() const noexcept { return unitsSerial.load (std::memory_order_acquire); }

    //==============================================================================
    // Gestures

    /** Sets the gesturing Value (its observers hear of it on the message thread). */
    void gestureStarted();
    /** Does nothing: the parameter that ends a gesture clears the flag with clearGesture(). */
    void gestureEnded() {}
    void clearGesture();

    /** The gesturing flag, readable from any thread; the Value mirrors it for observers. */
    bool isGesturing() const noexcept { return gestureFlag.load(); }

    //==============================================================================
    // Modulation (audio thread)

    void clearModBuffer (int numSamples);
    void clearAudioModBuffer (int numSamples);
    /** Audio thread: forgets the audio-rate modulation, its buffers and its display history. */
    void clearAudioModState();
    /** Any other thread (a restore): the audio-rate modulation counts as absent from now on, and the audio
        thread clears its buffers and history itself when it next prepares them, since it may be reading
        them at this moment. Never blocks or allocates. */
    void requestAudioModClear() noexcept;
    void rescaleAudioModArray (int numSamples);
    void commitVisualModulation (int);
    bool hasAnyModLinks() const noexcept { return modLinkCount.load() > 0; }
    /** One more link entry of some modulator points at this value. Any thread but the audio thread. */
    void retainModLink() noexcept { ++modLinkCount; }
    /** One link entry went; the count never drops below 0. */
    void releaseModLink() noexcept
    {
        for (int c = modLinkCount.load(); c > 0 && !modLinkCount.compare_exchange_weak (c, c - 1);)
        {
        }
    }

    float* getModBuffer() noexcept { return modBuffer; }
    float* getAudioModBuffer() noexcept { return audioModBuffer.get(); }
    const float* getRescaledBuffer() const noexcept { return rescaledBuffer.get(); }
    const float* getAudioModHistory() const noexcept { return audioModHistory; }

    //==============================================================================
    // Automation points

    void addRealTimePoint (float value, float time);
    float* buildAutomationCurve (int numSamples, int sampleRate);
    int getNumRealTimePoints() const { return realTimePoints.size(); }

    //==============================================================================
    // Icons and colour

    void setIconPath (const juce::Path&);
    void setOnIconPath (const juce::Path&);
    juce::DrawablePath getIcon() const;
    juce::DrawablePath getOnIcon() const;
    void setColor (juce::Colour, bool fullStrength);
    juce::Colour getColor() const { return colour.withAlpha (1.0f); }

    //==============================================================================
    // Plain state shared by the parameters that wrap this object. Public because the write path of the
    // host parameter and the modulation road read and write them directly, as one would a struct.

    juce::Array<float> automationCurve;
    juce::Path iconPath, onIconPath;
    juce::FillType iconFill{juce::Colours::transparentBlack}, iconStrokeFill{juce::Colours::white};
    juce::FillType onIconFill{juce::Colours::transparentBlack}, onIconStrokeFill{juce::Colours::white};
    juce::Colour colour{juce::Colours::transparentWhite};

    bool integerRounding = false;
    // The value pair and the modulation offset are written on one thread (a panel, the host, a MIDI trigger
    // on the audio thread) and read on others, so they are atomics; relaxed order is enough for single floats.
    std::atomic<float> normalisedValue{0.0f};
    std::atomic<bool> valueInitialised{false};
    bool recording = false;

    std::atomic<float> modulationOffset{0.0f};
    std::atomic<float> visualModValue{0.0f};
    /** Moves after any write to a modulation offset or a visual value of any parameter in the process (not the
        commit that copies one into the other): a master that saw it still since its last commit pass has
        nothing to commit, and spares the pass over its parameters. */
    static inline std::atomic<juce::uint32> modulationWrites{0};
    static void noteModulationWrite() noexcept { modulationWrites.fetch_add (1, std::memory_order_release); }
    /** Moves after any write that changes what a parameter reads as, anywhere in the process: a value object's
        value, stored normalised value or units, a parameter's value object or its inversion. A block that finds
        it where it stood when a block it remembers began reads every parameter as that block read it. Read it
        before the parameters it stands for: a write that lands in between then moves it past what was read. */
    static inline std::atomic<juce::uint32> valueWrites{0};
    static void noteValueWrite() noexcept { valueWrites.fetch_add (1, std::memory_order_release); }
    float blockAccumulator = 0.0f;
    /** The number of modulator link entries that point at this value (painting reads it). */
    std::atomic<int> modLinkCount{0};
    bool acceptsAudioRateModulation = false;
    /** Marks the value for inspection; shown and toggled by the administrator's context menu. */
    bool debugFlag = false;
    /** Set by an audio-rate modulator on the audio thread for the block it wrote; a restore clears it. */
    std::atomic<bool> audioModWritten{false};
    std::atomic<float> audioModPeakMax{0.0f}, audioModPeakMin{0.0f};
    juce::Colour modulationColour{juce::Colours::yellow};
    int audioModHistoryCounter = 0;

    juce::Value gesturing{juce::var (false)};
    juce::Value enabled{juce::var (true)};

private:
    QuantProperties& activeRecord();
    const QuantProperties& activeRecord() const;
    QuantProperties& recordOf (int kind);

    /** Clamps the value into the active kind's current range and stores it as setValue (v, true) would. */
    void clampIntoCurrentRange();

    void handleAsyncUpdate() override;
    void callListeners();

    /** Stores the current units and moves the serial, after the text, so a reader that sees it moved reads
        the new text. */
    void setUnitsText (const juce::String& units);

    juce::String currentUnits;
    std::atomic<juce::uint32> unitsSerial{0};
    int beatKind = BeatQuantizations::none;
    int pitchScale = MusicalScales::none;
    std::atomic<float> value{0.0f};

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> automationSmoother;
    double automationSampleRate = 0.0;

    float modBuffer[modBufferSize]{};
    std::unique_ptr<float[]> audioModBuffer, rescaledBuffer;
    int audioModCapacity = 0;
    bool rescaledThisBlock = false;
    std::atomic<bool> audioModClearPending{false};
    float audioModHistory[modHistorySize]{};

    QuantProperties pitch, unquantised, beat;
    std::atomic<bool> gestureFlag{false};
    QuantizeType activeKind = noQuantize;

    juce::ListenerList<Listener> listeners;
    std::atomic<juce::uint32> lastChangeMs{0};
    juce::Array<RealTimeCurve, juce::CriticalSection> realTimePoints;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ParameterValueObject)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterValueObject)
};
