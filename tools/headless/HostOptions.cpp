/*
 * Turns the headless host's argument list into one HostOptions value and holds the help text for
 * it. parseOptions walks the list once from left to right, overwriting the defaults set in the
 * header, and leaves compound values to parseSignature and parseSetting. The first unusable
 * argument ends the walk with an empty result and a message in error, so the result has to be
 * tested before it is read. Rules that involve two options wait until the walk is over, which
 * keeps them independent of typing order.
 */
#include "HostOptions.h"

namespace cantrel::host
{
namespace
{
// Writes the two results only after both numbers have passed, so a refused text leaves the
// caller's values as they were. Text without a slash is refused as well: the part after it is then
// empty and reads as 0, which fails the denominator test.
bool parseSignature (const juce::String& text, int& numerator, int& denominator)
{
    const auto n = text.upToFirstOccurrenceOf ("/", false, false).getIntValue();
    const auto d = text.fromFirstOccurrenceOf ("/", false, false).getIntValue();
    // A power of two has a single bit set, so clearing its lowest set bit leaves 0: for 8, 8 & 7
    // is 0, while for 6, 6 & 5 is 4. The d > 0 test is needed because 0 would pass the bit test
    // too.
    const bool denominatorIsPowerOfTwo = d > 0 && (d & (d - 1)) == 0;

    if (n < 1 || n > 32 || !denominatorIsPowerOfTwo || d > 32)
        return false;

    numerator = n;
    denominator = d;
    return true;
}

// Splits at the first equals sign, so a value may hold further ones: "Mode=a=b" gives the name
// Mode and the value a=b. Blanks around both parts go, while blanks inside stay, as in "Gain=-6
// dB". Whether the parameter exists and takes the value is not tested until applySetting has a
// processor to ask.
std::optional<ParameterSetting> parseSetting (const juce::String& text, bool normalised)
{
    if (!text.containsChar ('='))
        return std::nullopt;

    ParameterSetting setting{text.upToFirstOccurrenceOf ("=", false, false).trim(),
                             text.fromFirstOccurrenceOf ("=", false, false).trim(), normalised};

    if (setting.name.isEmpty() || setting.value.isEmpty())
        return std::nullopt;

    return setting;
}
} // namespace

// The option names repeat the comparisons in parseOptions, and the defaults in brackets repeat the
// initialisers in HostOptions. Nothing links them, so a change to one needs the same change here.
juce::String usage()
{
    return "cantrel-host: renders audio through Cantrel without a plug-in host.\n"
           "\n"
           "  --list                      print every host parameter and exit\n"
           "  --type N                    build effect N of the factory instead of the product\n"
           "  --master                    drive the effect built by type as a master (its modulators run)\n"
           "  --plugin FILE|URI           render through an external VST3 file or LV2 plug-in instead\n"
           "  --scan                      list the external plug-ins found in the standard folders and exit\n"
           "  --in FILE.wav               render this file (otherwise a generated signal)\n"
           "  --sidechain FILE.wav        feed this file to the effect's side-chain input\n"
           "  --signal sine|dc|noise|impulse   generated signal (default sine)\n"
           "  --freq HZ  --level GAIN     generated sine frequency and level (440, 0.5)\n"
           "  --channels 1|2  --seconds S generated signal layout and length (2, 5)\n"
           "  --rate HZ                   sample rate (48000)\n"
           "  --block N|random            host block size, or random sizes 1..--max-block (512)\n"
           "  --max-block N  --seed N     largest block for random sizes (8192), random seed (1)\n"
           "  --tempo BPM  --sig N/D      transport tempo and time signature (120, 4/4)\n"
           "  --stopped  --ppq P          transport not playing; start position in quarter notes\n"
           "  --set NAME=VALUE            set a parameter in real units (as typed in a host)\n"
           "  --set-norm NAME=VALUE       set a parameter by normalised value 0..1\n"
           "  --load-state FILE           restore a host state chunk before rendering\n"
           "  --save-state FILE           save the host state chunk after rendering\n"
           "  --out FILE.wav              write the rendered output\n";
}

std::optional<HostOptions> parseOptions (const juce::StringArray& args, juce::String& error)
{
    HostOptions options;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        // Takes the following argument and moves i onto it, so the loop does not then read it as
        // an option. Text that starts with a dash is accepted, which lets "--ppq -4" through. arg
        // still refers to the option itself after i has moved, so messages name the right one.
        auto next = [&]() -> std::optional<juce::String>
        {
            if (i + 1 >= args.size())
            {
                error = arg + " needs a value";
                return std::nullopt;
            }
            return args[++i];
        };

        auto number = [&] (double low, double high) -> std::optional<double>
        {
            auto text = next();
            if (!text)
                return std::nullopt;
            // getDoubleValue gives 0 for text it cannot read, and 0 lies within several of the
            // ranges, so words have to be stopped before the conversion.
            if (!text->containsOnly ("0123456789.-+e"))
            {
                error = arg + " takes a number, not '" + *text + "'";
                return std::nullopt;
            }
            const auto value = text->getDoubleValue();
            if (value < low || value > high)
            {
                error = arg + " must lie between " + juce::String (low) + " and " + juce::String (high);
                return std::nullopt;
            }
            return value;
        };

        if (arg == "--help" || arg == "-h")
            options.help = true;
        else if (arg == "--list")
            options.list = true;
        else if (arg == "--stopped")
            options.playing = false;
        else if (arg == "--master")
            options.master = true;
        else if (arg == "--scan")
            options.scan = true;
        else if (arg == "--plugin")
        {
            auto v = next();
            // Here and below, empty braces return an empty optional, not a HostOptions with its
            // defaults.
            if (!v)
                return {};
            // A relative path is a file here; anything with a scheme is an identifier.
            options.plugin = v->contains (":") || juce::File::isAbsolutePath (*v)
                                 ? *v
                                 : juce::File::getCurrentWorkingDirectory().getChildFile (*v).getFullPathName();
        }
        else if (arg == "--type")
        {
            auto v = number (0, 1000);
            if (!v)
                return {};
            options.factoryType = (int) *v;
        }
        else if (arg == "--freq")
        {
            auto v = number (0.0, 1.0e6);
            if (!v)
                return {};
            options.signalFrequency = *v;
        }
        else if (arg == "--level")
        {
            auto v = number (0.0, 16.0);
            if (!v)
                return {};
            options.signalLevel = (float) *v;
        }
        else if (arg == "--channels")
        {
            auto v = number (1, 2);
            if (!v)
                return {};
            options.channels = (int) *v;
        }
        else if (arg == "--seconds")
        {
            auto v = number (0.0, 3600.0);
            if (!v)
                return {};
            options.seconds = *v;
        }
        else if (arg == "--rate")
        {
            auto v = number (8000, 768000);
            if (!v)
                return {};
            options.sampleRate = *v;
        }
        else if (arg == "--max-block")
        {
            auto v = number (1, 65536);
            if (!v)
                return {};
            options.maxBlockSize = (int) *v;
        }
        else if (arg == "--seed")
        {
            // The upper bound is below 2^53, up to which a double holds whole numbers exactly, so
            // the seed survives the trip through number.
            auto v = number (0, 1.0e15);
            if (!v)
                return {};
            options.seed = (juce::int64) *v;
        }
        else if (arg == "--tempo")
        {
            auto v = number (1.0, 999.0);
            if (!v)
                return {};
            options.tempo = *v;
        }
        else if (arg == "--ppq")
        {
            auto v = number (-1.0e9, 1.0e9);
            if (!v)
                return {};
            options.startPpq = *v;
        }
        else if (arg == "--block")
        {
            auto v = next();
            if (!v)
                return {};
            // Not read through number, because a word is allowed here and a size must be plain
            // digits: 512.5 and -1 are refused. The comma in the return below fills error first
            // and then yields the empty optional.
            if (*v == "random")
                options.randomBlocks = true;
            else if (v->containsOnly ("0123456789") && v->getIntValue() >= 1 && v->getIntValue() <= 65536)
                options.blockSize = v->getIntValue();
            else
                return error = "--block takes a size from 1 to 65536 or 'random'", std::nullopt;
        }
        else if (arg == "--sig")
        {
            auto v = next();
            if (!v)
                return {};
            if (!parseSignature (*v, options.numerator, options.denominator))
                return error = "--sig takes a time signature such as 3/4 or 6/8", std::nullopt;
        }
        else if (arg == "--signal")
        {
            auto v = next();
            if (!v)
                return {};
            // The match is case-sensitive, and makeInput compares against the same four words; a
            // name it did not know would render as silence.
            if (!juce::StringArray{"sine", "dc", "noise", "impulse"}.contains (*v))
                return error = "--signal is one of sine, dc, noise, impulse", std::nullopt;
            options.signal = *v;
        }
        else if (arg == "--set" || arg == "--set-norm")
        {
            auto v = next();
            if (!v)
                return {};
            auto setting = parseSetting (*v, arg == "--set-norm");
            if (!setting)
                return error = arg + " takes NAME=VALUE", std::nullopt;
            options.settings.add (*setting);
        }
        else if (arg == "--in" || arg == "--out" || arg == "--load-state" || arg == "--save-state"
                 || arg == "--sidechain")
        {
            auto v = next();
            if (!v)
                return {};
            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (*v);
            if (arg == "--in")
                options.inputFile = file;
            else if (arg == "--out")
                options.outputFile = file;
            else if (arg == "--sidechain")
                options.sideChainFile = file;
            else if (arg == "--load-state")
                options.loadStateFile = file;
            else
                options.saveStateFile = file;
        }
        else
        {
            error = "unknown option " + arg;
            return std::nullopt;
        }
    }

    // Has to wait for the end of the loop, because --max-block may follow --block random. With
    // "--block random --max-block 1024" blockSize becomes 1024, the largest size render can draw,
    // so its work block is allocated big enough once.
    if (options.randomBlocks)
        options.blockSize = options.maxBlockSize;

    if (options.plugin.isNotEmpty() && options.factoryType >= 0)
        return error = "--plugin and --type each choose what to render: give one", std::nullopt;

    return options;
}
} // namespace cantrel::host
