// The product panel's background scope: one frame at the panel's full size (620 x 420), with a queue full of
// output samples so that every frame strokes a trace. The scope repaints from the vertical blank at up to
// 40 frames a second, so a frame has to fit well inside 25 ms: the target is 12 ms on one core.

#include "effects/CantrelProcessor.h"
#include "panels/CircleScope.h"
#include "ui/StyleSheet.h"

#include <benchmark/benchmark.h>

#include <cmath>

static void circleScopeFrame (benchmark::State& state)
{
    StyleSheet sheet;
    juce::LookAndFeel::setDefaultLookAndFeel (&sheet);
    sheet.buildColors (juce::Colours::aquamarine.withBrightness (0.1f).withSaturation (0.1f));

    {
        CantrelProcessor processor;
        CircleScope scope (&processor);
        scope.setSize ((int) state.range (0), (int) state.range (1));
        auto queue = processor.outNode.getLockFreeQueue (0);

        juce::Image canvas (juce::Image::RGB, scope.getWidth(), scope.getHeight(), true);
        juce::Graphics g (canvas);

        // What one frame of audio leaves in the queue at 48 kHz: a sample every 2 ms for 25 ms, and then some.
        float values[64];
        for (int i = 0; i < 64; ++i)
            values[i] = 0.8f * std::sin (0.37f * (float) i);

        for (auto _ : state)
        {
            queue->writeTo (values, 64);
            scope.paint (g);
        }
        benchmark::DoNotOptimize (canvas.getPixelAt (10, 10));
    }

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
BENCHMARK (circleScopeFrame)->Args ({620, 420})->Args ({1280, 720})->Unit (benchmark::kMillisecond);
