// lv2check BUNDLE URI RATE BLOCK SECONDS OUT.f32 [--noise] [PARAM_URI=VALUE | PORT_SYMBOL=VALUE ...]
// Runs a 440 Hz sine (level 0.5, both channels), or with --noise independent uniform noise of ±0.5 on each
// channel, through an LV2 plug-in and writes the output as interleaved 32-bit floats. Parameters are set the way LV2
// hosts set JUCE plug-in properties: a patch:Set on the control atom input before the first block. A name without a
// ':' is the symbol of a control port instead, which is how plug-ins of other makers take their settings.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Hands out the integer ids that LV2 uses in place of URI strings, for the plug-in's map and unmap
// features and for this tool's own messages. An id is the position in `names` plus one, so the
// first URI gets 1, and 0 stays free, since LV2 reserves it for "no id".
struct UridMap
{
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> names;

    LV2_URID map (const char* uri)
    {
        auto found = ids.find (uri);
        if (found != ids.end())
            return found->second;
        // The name goes in before the size is read, which is what makes ids start at 1; `names`
        // and `ids` must grow together or unmap would return the wrong text.
        names.emplace_back (uri);
        return ids[uri] = (LV2_URID) names.size();
    }

    // Id 0 and ids not handed out yet give null instead of indexing outside `names`.
    const char* unmap (LV2_URID id) const { return id >= 1 && id <= names.size() ? names[id - 1].c_str() : nullptr; }
};

struct Setting
{
    // Holds either a property URI or a control port symbol; whether it contains a ':' decides
    // later if it is sent as a message.
    std::string uri;
    float value;
};

// Every block goes through here, so that a profiler can count the plug-in's run alone
// (valgrind --toggle-collect=runPluginBlock).
__attribute__ ((noinline)) void runPluginBlock (LilvInstance* instance, uint32_t numSamples)
{
    lilv_instance_run (instance, numSamples);
}

// Returns 1 so that main can report an error and set the exit code in one `return fail (...)`.
int fail (const std::string& message)
{
    std::fprintf (stderr, "lv2check: %s\n", message.c_str());
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    // Seven counts the program name plus the six required arguments; the optional ones therefore
    // start at index 7.
    if (argc < 7)
        return fail ("usage: lv2check BUNDLE_DIR PLUGIN_URI RATE BLOCK SECONDS OUT.f32 [PARAM_URI=VALUE ...]");

    const std::string bundle = argv[1];
    const std::string pluginUri = argv[2];
    const double rate = std::atof (argv[3]);
    const int block = std::atoi (argv[4]);
    const double seconds = std::atof (argv[5]);
    const std::string outPath = argv[6];

    std::vector<Setting> settings;
    bool noise = false;
    for (int i = 7; i < argc; ++i)
    {
        std::string text = argv[i];
        if (text == "--noise")
        {
            noise = true;
            continue;
        }
        // Splits at the last '=', so a URI may contain one itself: "urn:a=b=0.5" sets "urn:a=b" to
        // 0.5.
        auto eq = text.rfind ('=');
        if (eq == std::string::npos)
            return fail ("parameter settings are URI=VALUE");
        settings.push_back ({text.substr (0, eq), (float) std::atof (text.c_str() + eq + 1)});
    }

    // Text that atof or atoi cannot read becomes 0, so an unreadable rate, block or length is
    // turned away here as well.
    if (rate < 8000 || block < 1 || block > 65536 || seconds <= 0)
        return fail ("rate, block or length out of range");

    LilvWorld* world = lilv_world_new();
    std::string bundleUri = "file://" + bundle + (bundle.back() == '/' ? "" : "/");
    LilvNode* bundleNode = lilv_new_uri (world, bundleUri.c_str());
    lilv_world_load_bundle (world, bundleNode);

    LilvNode* uriNode = lilv_new_uri (world, pluginUri.c_str());
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode);
    if (plugin == nullptr)
        return fail ("no plug-in " + pluginUri + " in " + bundle);

    UridMap uridMap;
    // Lambdas without captures convert to the plain C function pointers LV2 wants; the handle
    // carries the UridMap instead. Both structs and the map must outlive the plug-in instance,
    // which may call them at any time.
    LV2_URID_Map mapData{&uridMap,
                         [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); }};
    LV2_URID_Unmap unmapData{&uridMap, [] (LV2_URID_Unmap_Handle h, LV2_URID id)
                             { return static_cast<UridMap*> (h)->unmap (id); }};

    // The minimum is 1 because the last block of a run can be shorter than the rest. The options
    // below hold pointers to these variables, not copies.
    const int32_t minBlock = 1, maxBlock = block, nominalBlock = block;
    const float sampleRate = (float) rate;
    const LV2_URID intType = uridMap.map (LV2_ATOM__Int), floatType = uridMap.map (LV2_ATOM__Float);
    LV2_Options_Option options[] = {
        {LV2_OPTIONS_INSTANCE, 0, uridMap.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlock},
        {LV2_OPTIONS_INSTANCE, 0, uridMap.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlock},
        {LV2_OPTIONS_INSTANCE, 0, uridMap.map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), intType,
         &nominalBlock},
        {LV2_OPTIONS_INSTANCE, 0, uridMap.map ("http://lv2plug.in/ns/ext/parameters#sampleRate"), sizeof (float),
         floatType, &sampleRate},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
    };

    LV2_Feature mapFeature{LV2_URID__map, &mapData};
    LV2_Feature unmapFeature{LV2_URID__unmap, &unmapData};
    LV2_Feature optionsFeature{LV2_OPTIONS__options, options};
    LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    const LV2_Feature* features[] = {&mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr};

    LilvInstance* instance = lilv_plugin_instantiate (plugin, rate, features);
    if (instance == nullptr)
        return fail ("instantiation failed");

    LilvNode* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
    LilvNode* controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);
    LilvNode* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
    LilvNode* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);

    const uint32_t numPorts = lilv_plugin_get_num_ports (plugin);
    std::vector<std::vector<float>> audioIn, audioOut;
    // Sized once for all ports, because the plug-in keeps the address of its element; growing this
    // vector later would leave connected ports pointing at freed memory. Entries of ports that are
    // not controls stay unused.
    std::vector<float> controls (numPorts, 0.0f);
    std::vector<std::vector<uint8_t>> atomBuffers (numPorts);
    std::vector<uint32_t> atomInputs, atomOutputs;
    const size_t atomCapacity = 65536;

    for (uint32_t p = 0; p < numPorts; ++p)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, p);
        const bool isInput = lilv_port_is_a (plugin, port, inputClass);

        if (lilv_port_is_a (plugin, port, audioClass))
        {
            auto& list = isInput ? audioIn : audioOut;
            list.emplace_back ((size_t) block, 0.0f);
            lilv_instance_connect_port (instance, p, list.back().data());
        }
        else if (lilv_port_is_a (plugin, port, controlClass))
        {
            // Stays null when the port declares no default, and the control then starts at 0.
            LilvNode* def = nullptr;
            lilv_port_get_range (plugin, port, &def, nullptr, nullptr);
            controls[p] = def != nullptr ? lilv_node_as_float (def) : 0.0f;
            lilv_node_free (def);
            const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
            // Runs through all settings without stopping, so when a symbol is given twice the last
            // value wins.
            for (const auto& setting : settings)
                if (setting.uri == symbol)
                    controls[p] = setting.value;
            lilv_instance_connect_port (instance, p, &controls[p]);
        }
        else if (lilv_port_is_a (plugin, port, atomClass))
        {
            atomBuffers[p].assign (atomCapacity, 0);
            (isInput ? atomInputs : atomOutputs).push_back (p);
            lilv_instance_connect_port (instance, p, atomBuffers[p].data());
        }
    }

    // Audio buffers were connected while the vectors grew: connect them again now that they are stable.
    {
        // The counters visit ports in the same index order as the first pass, so the nth audio
        // input meets the nth entry of audioIn again, and likewise for outputs.
        size_t in = 0, out = 0;
        for (uint32_t p = 0; p < numPorts; ++p)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (plugin, p);
            if (lilv_port_is_a (plugin, port, audioClass))
            {
                auto& buffer = lilv_port_is_a (plugin, port, inputClass) ? audioIn[in++] : audioOut[out++];
                lilv_instance_connect_port (instance, p, buffer.data());
            }
        }
    }

    if (audioIn.empty() || audioOut.empty())
        return fail ("the plug-in has no audio input or output");

    const LV2_URID sequenceType = uridMap.map (LV2_ATOM__Sequence);
    const LV2_URID chunkType = uridMap.map (LV2_ATOM__Chunk);
    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &mapData);

    lilv_instance_activate (instance);

    // A plug-in may finish setting itself up on its own threads after instantiation (the product loads its
    // saved settings there, muting its output meanwhile). A host's set-up takes longer than that before it
    // plays; this one waits likewise, so that what it renders does not depend on thread timing.
    std::this_thread::sleep_for (std::chrono::milliseconds (500));

    const auto total = (long) std::llround (seconds * rate);
    std::vector<float> output;
    output.reserve ((size_t) total * audioOut.size());
    bool first = true;
    // One generator serves all input channels and is drained channel by channel within a block.
    // With two inputs and a block of 512, the first channel takes values 1 to 512 and the second
    // 513 to 1024, so a different block size deals the noise out differently.
    uint32_t noiseState = 1;

    for (long start = 0; start < total; start += block)
    {
        // The last block takes only what is left: 48000 samples in blocks of 512 make 93 full
        // blocks and one of 384.
        const auto n = (uint32_t) std::min<long> (block, total - start);

        for (auto& channel : audioIn)
            for (uint32_t i = 0; i < n; ++i)
            {
                if (noise)
                {
                    // A fixed linear congruential sequence: the same noise on every run and machine.
                    noiseState = noiseState * 1664525u + 1013904223u;
                    // Dividing by 2^32 maps the state to 0..1 before centring it. From the seed 1
                    // the first state is 1015568748, which gives about 0.2365 - 0.5 = -0.2635.
                    channel[i] = (float) noiseState / 4294967296.0f - 0.5f;
                }
                else
                {
                    // The phase comes from the absolute sample position, so the sine runs on
                    // without a jump at block borders.
                    channel[i] = 0.5f * (float) std::sin (2.0 * M_PI * 440.0 * (double) (start + i) / rate);
                }
            }

        for (auto p : atomInputs)
        {
            auto* buffer = atomBuffers[p].data();
            // Starts the sequence afresh for each block. Left as it was, the buffer would hand the
            // first block's settings to the plug-in again.
            lv2_atom_forge_set_buffer (&forge, buffer, atomCapacity);
            LV2_Atom_Forge_Frame sequence;
            lv2_atom_forge_sequence_head (&forge, &sequence, 0);

            // Later blocks get a sequence with no events. The flag is cleared only after the run,
            // so each atom input receives the settings.
            if (first)
            {
                for (const auto& setting : settings)
                {
                    // A name without ':' was already applied to a control port above.
                    if (setting.uri.find (':') == std::string::npos)
                        continue;
                    lv2_atom_forge_frame_time (&forge, 0);
                    LV2_Atom_Forge_Frame object;
                    lv2_atom_forge_object (&forge, &object, 0, uridMap.map (LV2_PATCH__Set));
                    lv2_atom_forge_key (&forge, uridMap.map (LV2_PATCH__property));
                    lv2_atom_forge_urid (&forge, uridMap.map (setting.uri.c_str()));
                    lv2_atom_forge_key (&forge, uridMap.map (LV2_PATCH__value));
                    lv2_atom_forge_float (&forge, setting.value);
                    // Closes the object before the next event begins; while its frame is open, the
                    // forge adds whatever is written to the object's size.
                    lv2_atom_forge_pop (&forge, &object);
                }
            }

            lv2_atom_forge_pop (&forge, &sequence);
            reinterpret_cast<LV2_Atom*> (buffer)->type = sequenceType;
        }

        for (auto p : atomOutputs)
        {
            auto* atom = reinterpret_cast<LV2_Atom*> (atomBuffers[p].data());
            // The plug-in replaces this header with that of its own output, so the room available
            // must be stated again before each run. It excludes the header itself: 65536 - 8 =
            // 65528 bytes.
            atom->size = (uint32_t) (atomCapacity - sizeof (LV2_Atom));
            atom->type = chunkType;
        }

        runPluginBlock (instance, n);
        first = false;

        // Frame by frame, then channel by channel, which gives the interleaved order: two outputs
        // yield L0 R0 L1 R1.
        for (uint32_t i = 0; i < n; ++i)
            for (auto& channel : audioOut)
                output.push_back (channel[i]);
    }

    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);

    std::ofstream file (outPath, std::ios::binary);
    file.write (reinterpret_cast<const char*> (output.data()), (std::streamsize) (output.size() * sizeof (float)));
    // A failed open also leaves the stream in a failed state, so this single test after the write
    // catches it too.
    if (!file)
        return fail ("cannot write " + outPath);

    // One peak over all output channels together. A NaN compares false inside std::max and so
    // leaves the peak unchanged.
    double peak = 0.0;
    for (auto v : output)
        peak = std::max (peak, (double) std::abs (v));
    std::printf ("lv2check: %u in, %u out channels, %ld samples, output peak %.6f\n", (unsigned) audioIn.size(),
                 (unsigned) audioOut.size(), total, peak);

    // Nodes belong to the world that made them, so they are freed before it; the instance has
    // already gone by then.
    for (auto* node : {bundleNode, uriNode, audioClass, controlClass, inputClass, atomClass})
        lilv_node_free (node);
    lilv_world_free (world);
    return 0;
}
