// One render pass of the spectrum view on one core: the mel analysis of a quarter frame of new samples, the
// peak hold, the outline, the trail's fade, drift and fill, and the copy into the finished image. The view
// renders up to 50 passes a second on its own thread; at a display of 600 x 300 a pass should stay under
// 2 ms. Feeding the analyser is not timed.

#include "effects/FFTProcessor.h"
#include "panels/FFTGraphView.h"
#include "processor/TransportFeed.h"

#include <benchmark/benchmark.h>

#include <cmath>

static void spectrumViewPass (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;

    TransportFeed transport ({120.0, 4, 4, true, 0.0}, rate);
    transport.takeOverSharedTransport();
    FFTProcessor analyser;
    analyser.setPlayHead (&transport);
    analyser.setRateAndBufferSizeDetails (rate, block);
    analyser.prepareToPlay (rate, block);

    // Never started: the deferred start needs a message loop, which the benchmark does not run.
    FFTGraphView view (&analyser);
    view.setSize ((int) state.range (0), (int) state.range (1));

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    int t = 0;
    const auto feedQuarterFrame = [&]
    {
        for (int done = 0; done < analyser.getFFTSize() / 4; done += block)
        {
            for (int i = 0; i < block; ++i, ++t)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i,
                                      0.3f * std::sin (0.13f * (float) t) + 0.1f * std::sin (0.021f * (float) t));
            analyser.processBlock (buffer, midi);
        }
    };
    feedQuarterFrame();
    view.renderPass();

    for (auto _ : state)
    {
        state.PauseTiming();
        feedQuarterFrame();
        state.ResumeTiming();
        view.renderPass();
    }
    benchmark::DoNotOptimize (view.getFrontOutline().getBounds());
    analyser.releaseResources();
}
BENCHMARK (spectrumViewPass)->Args ({600, 300})->Args ({2048, 1024})->Unit (benchmark::kMillisecond);
