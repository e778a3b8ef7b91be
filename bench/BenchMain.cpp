#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <filesystem>
#include <string>

#include <unistd.h>

int main (int argc, char** argv)
{
    // A HOME of its own, as every test process has: a bench that writes presets or settings never touches the
    // real user folders.
    const auto home = std::filesystem::temp_directory_path() / ("cantrel-bench-" + std::to_string (::getpid()));
    std::filesystem::create_directories (home);
    ::setenv ("HOME", home.c_str(), 1);
    ::unsetenv ("XDG_CONFIG_HOME");
    ::unsetenv ("XDG_DATA_HOME");

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        benchmark::Initialize (&argc, argv);
        if (benchmark::ReportUnrecognizedArguments (argc, argv))
            result = 1;
        else
            benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        juce::DeletedAtShutdown::deleteAll();
    }

    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return result;
}
