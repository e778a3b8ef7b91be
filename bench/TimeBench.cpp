// Cost of the delays and reverbs through their whole road, as the factory builds them: stereo noise at 48 kHz
// in blocks of 512. One iteration is one second of audio, so 1000 ms / the reported time is the real-time
// factor on one core.

#include "EffectBench.h"
#include "effects/WrenfallProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cmath>

using cantrel::bench::effectPerSecond;

namespace
{
void twoTapDelay (benchmark::State& state)
{
    // Both taps busy: echoes feeding back, each through its filter.
    effectPerSecond (state, 4,
                     [] (InternalPlugin& e)
                     {
                         for (int tap = 0; tap < 2; ++tap)
                             e.params[3 + 9 * tap + 1]->setParamValue (60.0f);
                     });
}

void algorithmicReverb (benchmark::State& state) { effectPerSecond (state, 10, nullptr); }

void impulseReverbThreeSecondResponse (benchmark::State& state)
{
    effectPerSecond (state, 39,
                     [] (InternalPlugin& e)
                     {
                         // A response of a full three seconds (noise that is still well above the engine's trim
                         // threshold at its end), so the engine convolves with all of it.
                         static juce::TemporaryFile file (".wav");
                         {
                             juce::AudioBuffer<float> ir (1, 3 * 48000);
                             juce::Random random (5);
                             for (int i = 0; i < ir.getNumSamples(); ++i)
                                 ir.setSample (0, i, (random.nextFloat() - 0.5f) * std::exp (-(float) i / 96000.0f));
                             juce::WavAudioFormat wav;
                             std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
                                 file.getFile().createOutputStream().release(), 48000.0, 1, 32, {}, 0));
                             if (writer == nullptr || !writer->writeFromAudioSampleBuffer (ir, 0, ir.getNumSamples()))
                                 std::abort();
                         }

                         auto& w = dynamic_cast<WrenfallProcessor&> (e);
                         juce::AudioBuffer<float> block (2, 512);
                         juce::MidiBuffer midi;
                         for (int i = 0; i < 4000 && w.convolution.getCurrentFile() != file.getFile(); ++i)
                         {
                             // The default preset loads first; the response is chosen once it has.
                             juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
                             if (!w.isLoading() && w.convolution.getCurrentFile().getFileName() == "Hall.wav")
                                 w.loadImpulseFromFile (file.getFile());
                         }
                         for (int i = 0; i < 4000 && w.convolution.getCurrentImpulseSize() != 3 * 48000; ++i)
                         {
                             juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
                             block.clear();
                             w.processBlock (block, midi);
                         }
                         if (w.convolution.getCurrentImpulseSize() != 3 * 48000)
                             std::abort();
                     });
}
} // namespace

BENCHMARK (twoTapDelay)->Unit (benchmark::kMillisecond);
BENCHMARK (algorithmicReverb)->Unit (benchmark::kMillisecond);
BENCHMARK (impulseReverbThreeSecondResponse)->Unit (benchmark::kMillisecond);
