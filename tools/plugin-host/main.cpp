// plugin-host: the project's stand-in for a DAW. It loads a built .vst3 bundle by path
// through the framework's VST3 hosting and reports or drives it as a host would.
//
//   plugin-host info BUNDLE [--rate R]
//   plugin-host render BUNDLE IN.wav OUT.wav [--rate R] [--block N] [--double] [--realtime]
//               [--set ID=VALUE ...] [--state-in F] [--state-out F]
//   plugin-host snapshot BUNDLE OUT.png [--play IN.wav] [--seconds S] [--rate R] [--block N]
//               [--set ID=VALUE ...]
//   plugin-host bench BUNDLE [--seconds S] [--rate R] [--block N] [--double] [--set ID=VALUE ...]
//
// VALUE is the parameter's normalised value (0..1), as hosts automate it. render compensates
// nothing: the output is the plug-in's output, its latency is reported on stderr.
// snapshot opens the plug-in's editor in a window on the X display, plays IN.wav (or
// silence) through the plug-in in real time meanwhile, and writes the window's pixels as
// PNG. --seconds S plays S seconds: the file cut short or followed by silence (1 s of silence
// without a file).
// bench processes S seconds (default 10) of stereo white noise (peaks at -6 dBFS) in blocks of
// N as fast as it can on one thread, and reports the time spent in the plug-in's process call
// per block and the real-time factor as JSON.

#include "EditorWindow.h"
#include "HostedPlugin.h"
#include "WavFile.h"

#include <chrono>
#include <cmath>
#include <iostream>
#include <random>

namespace
{
struct Arguments
{
    juce::StringArray positional;
    double rate = 48000.0;
    int block = 512;
    bool doublePrecision = false;
    bool realTime = false;
    juce::StringArray sets;
    juce::String stateIn, stateOut;
    juce::String play;
    double seconds = -1.0;
};

bool parseArguments(int argc, char** argv, Arguments& args)
{
    for (int i = 1; i < argc; ++i)
    {
        const juce::String a = juce::CharPointer_UTF8(argv[i]);
        auto next = [&](juce::String& out) {
            if (i + 1 >= argc)
                return false;
            out = juce::CharPointer_UTF8(argv[++i]);
            return true;
        };
        juce::String value;
        if (a == "--rate" && next(value))
            args.rate = value.getDoubleValue();
        else if (a == "--block" && next(value))
            args.block = value.getIntValue();
        else if (a == "--double")
            args.doublePrecision = true;
        else if (a == "--realtime")
            args.realTime = true;
        else if (a == "--set" && next(value))
            args.sets.add(value);
        else if (a == "--state-in" && next(value))
            args.stateIn = value;
        else if (a == "--state-out" && next(value))
            args.stateOut = value;
        else if (a == "--play" && next(value))
            args.play = value;
        else if (a == "--seconds" && next(value))
        {
            args.seconds = value.getDoubleValue();
            if (! (args.seconds >= 0.0))
                return false;
        }
        else if (a.startsWith("--"))
            return false;
        else
            args.positional.add(a);
    }
    return args.rate > 0.0 && args.block > 0;
}

juce::var busesJson(const juce::AudioProcessor& p, bool isInput)
{
    juce::Array<juce::var> list;
    for (int i = 0; i < p.getBusCount(isInput); ++i)
    {
        const auto* bus = p.getBus(isInput, i);
        auto* object = new juce::DynamicObject();
        object->setProperty("name", bus->getName());
        object->setProperty("channels", bus->getNumberOfChannels());
        object->setProperty("enabledByDefault", bus->isEnabledByDefault());
        list.add(juce::var(object));
    }
    return list;
}

// The main-bus layouts (mono and stereo each way) that the plug-in accepts.
juce::var acceptedLayoutsJson(juce::AudioPluginInstance& p)
{
    juce::Array<juce::var> list;
    const juce::AudioChannelSet sets[] = { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo() };
    const auto original = p.getBusesLayout();
    for (const auto& in : sets)
        for (const auto& out : sets)
        {
            auto layout = original;
            if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
                continue;
            layout.inputBuses.getReference(0) = in;
            layout.outputBuses.getReference(0) = out;
            if (p.checkBusesLayoutSupported(layout))
                list.add(in.getDescription() + " -> " + out.getDescription());
        }
    return list;
}

// Loads the bundle named on the command line; reports why on stderr when it cannot.
std::unique_ptr<host::HostedPlugin> loadPlugin(const Arguments& args, double rate)
{
    juce::String error;
    auto plugin = host::HostedPlugin::load(args.positional[1], rate, args.block, error);
    if (plugin == nullptr)
        std::cerr << error << std::endl;
    return plugin;
}

// Reads a WAV file with at least one channel; reports on stderr when it cannot.
bool readInput(const juce::String& path, wav::WavData& data)
{
    if (wav::readWav(path.toStdString(), data) && ! data.channels.empty())
        return true;
    std::cerr << "cannot read " << path << std::endl;
    return false;
}

// Applies every --set ID=VALUE; reports the first unknown ID on stderr.
bool applySets(host::HostedPlugin& plugin, const Arguments& args)
{
    for (const auto& assignment : args.sets)
    {
        const auto id = assignment.upToFirstOccurrenceOf("=", false, false);
        const auto value = assignment.fromFirstOccurrenceOf("=", false, false).getFloatValue();
        if (! plugin.setParameter(id, value))
        {
            std::cerr << "no parameter " << id << std::endl;
            return false;
        }
    }
    return true;
}

int info(const Arguments& args)
{
    auto plugin = loadPlugin(args, args.rate);
    if (plugin == nullptr)
        return 1;
    auto& p = plugin->instance();
    const auto& d = plugin->description();

    auto* root = new juce::DynamicObject();
    root->setProperty("name", d.name);
    root->setProperty("vendor", d.manufacturerName);
    root->setProperty("version", d.version);
    root->setProperty("category", d.category);
    root->setProperty("uid", d.uniqueId);
    root->setProperty("inputs", busesJson(p, true));
    root->setProperty("outputs", busesJson(p, false));
    root->setProperty("acceptedLayouts", acceptedLayoutsJson(p));

    plugin->prepare(args.rate, args.block);
    root->setProperty("latency", p.getLatencySamples());
    root->setProperty("sampleRate", args.rate);

    const auto ids = plugin->parameterIds();
    juce::Array<juce::var> parameters;
    for (auto* parameter : p.getParameters())
    {
        auto* object = new juce::DynamicObject();
        const auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter);
        juce::String id;
        for (const auto& candidate : ids)
            if (hosted != nullptr && host::hostParameterIdFor(candidate) == hosted->getParameterID())
                id = candidate;
        object->setProperty("index", parameter->getParameterIndex());
        object->setProperty("id", id);
        object->setProperty("hostId", hosted != nullptr ? hosted->getParameterID() : juce::String());
        object->setProperty("name", parameter->getName(64));
        object->setProperty("default", parameter->getDefaultValue());
        object->setProperty("defaultText", parameter->getText(parameter->getDefaultValue(), 64));
        object->setProperty("steps", parameter->getNumSteps());
        parameters.add(juce::var(object));
    }
    root->setProperty("parameters", parameters);

    std::cout << juce::JSON::toString(juce::var(root)) << std::endl;
    return 0;
}

int renderFile(const Arguments& args)
{
    wav::WavData input;
    if (! readInput(args.positional[2], input))
        return 1;
    const double rate = input.sampleRate > 0.0 ? input.sampleRate : args.rate;

    auto plugin = loadPlugin(args, rate);
    if (plugin == nullptr)
        return 1;

    if (args.stateIn.isNotEmpty())
    {
        juce::MemoryBlock state;
        if (! juce::File::getCurrentWorkingDirectory().getChildFile(args.stateIn).loadFileAsData(state))
        {
            std::cerr << "cannot read " << args.stateIn << std::endl;
            return 1;
        }
        plugin->setState(state);
    }

    plugin->prepare(rate, args.block, args.doublePrecision);
    if (! applySets(*plugin, args))
        return 1;
    std::cerr << "latency " << plugin->latencySamples() << std::endl;

    auto channels = input.channels;
    if (channels.size() == 1)
        channels.push_back(channels[0]);

    host::RenderOptions options;
    options.blockSize = args.block;
    options.doublePrecision = args.doublePrecision;
    options.realTime = args.realTime;
    host::render(*plugin, channels, rate, options);
    // Let the plug-in's timers see the end of the programme, as a host's message thread would.
    host::pumpMessages(200);

    wav::WavData output;
    output.sampleRate = rate;
    output.channels = channels;
    if (! wav::writeWav(args.positional[3].toStdString(), output))
    {
        std::cerr << "cannot write " << args.positional[3] << std::endl;
        return 1;
    }

    if (args.stateOut.isNotEmpty())
    {
        const auto state = plugin->getState();
        if (! juce::File::getCurrentWorkingDirectory().getChildFile(args.stateOut).replaceWithData(state.getData(), state.getSize()))
        {
            std::cerr << "cannot write " << args.stateOut << std::endl;
            return 1;
        }
    }
    return 0;
}

int snapshot(const Arguments& args)
{
    wav::WavData input;
    if (args.play.isNotEmpty() && ! readInput(args.play, input))
        return 1;
    const double rate = input.sampleRate > 0.0 ? input.sampleRate : args.rate;

    auto plugin = loadPlugin(args, rate);
    if (plugin == nullptr)
        return 1;
    plugin->prepare(rate, args.block);
    if (! applySets(*plugin, args))
        return 1;

    auto channels = input.channels;
    if (channels.empty())
        channels.resize(2);
    if (channels.size() == 1)
        channels.push_back(channels[0]);
    const double seconds = args.seconds >= 0.0 ? args.seconds : (args.play.isNotEmpty() ? -1.0 : 1.0);
    if (seconds >= 0.0)
        for (auto& channel : channels)
            channel.resize(static_cast<size_t>(std::llround(seconds * rate)), 0.0);

    host::EditorWindow window(*plugin);
    if (! window.isOpen())
    {
        std::cerr << "cannot open the editor (no editor, or no display)" << std::endl;
        return 1;
    }
    // The window appears and the editor paints its first frame before the audio starts.
    host::pumpMessages(300);

    host::RenderOptions options;
    options.blockSize = args.block;
    options.realTime = true;
    host::render(*plugin, channels, rate, options);
    // The plug-in's timers read the last published levels into the editor (20 Hz and slower
    // timers), then the editor repaints.
    host::pumpMessages(400);

    const auto image = window.grab();
    if (! image.isValid())
    {
        std::cerr << "cannot read the editor window" << std::endl;
        return 1;
    }
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile(args.positional[2]);
    out.deleteFile();
    juce::FileOutputStream stream(out);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream(image, stream))
    {
        std::cerr << "cannot write " << args.positional[2] << std::endl;
        return 1;
    }
    std::cerr << "editor " << image.getWidth() << " x " << image.getHeight() << std::endl;
    return 0;
}

template <typename Sample>
double secondsInProcess(host::HostedPlugin& plugin, double rate, int blockSize, int numBlocks)
{
    // One second of noise, cycled, so the timing does not include making it.
    const int length = static_cast<int>(rate);
    juce::AudioBuffer<Sample> noise(2, length);
    std::mt19937 generator(1);
    std::uniform_real_distribution<double> uniform(-0.5, 0.5);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            noise.setSample(c, i, static_cast<Sample>(uniform(generator)));

    juce::AudioBuffer<Sample> block(2, blockSize);
    int position = 0;
    double seconds = 0.0;
    const int warmUp = juce::jmax(1, numBlocks / 20);
    for (int b = -warmUp; b < numBlocks; ++b)
    {
        for (int i = 0; i < blockSize; ++i, position = position + 1 == length ? 0 : position + 1)
            for (int c = 0; c < 2; ++c)
                block.setSample(c, i, noise.getSample(c, position));
        const auto start = std::chrono::steady_clock::now();
        plugin.process(block);
        const auto end = std::chrono::steady_clock::now();
        if (b >= 0)
            seconds += std::chrono::duration<double>(end - start).count();
    }
    return seconds;
}

int bench(const Arguments& args)
{
    auto plugin = loadPlugin(args, args.rate);
    if (plugin == nullptr)
        return 1;
    plugin->prepare(args.rate, args.block, args.doublePrecision);
    if (! applySets(*plugin, args))
        return 1;

    const double audioSeconds = args.seconds >= 0.0 ? args.seconds : 10.0;
    const int numBlocks = juce::jmax(1, static_cast<int>(std::lround(audioSeconds * args.rate / args.block)));
    const double seconds = args.doublePrecision ? secondsInProcess<double>(*plugin, args.rate, args.block, numBlocks)
                                                : secondsInProcess<float>(*plugin, args.rate, args.block, numBlocks);

    auto* root = new juce::DynamicObject();
    root->setProperty("name", plugin->description().name);
    root->setProperty("sampleRate", args.rate);
    root->setProperty("blockSize", args.block);
    root->setProperty("precision", args.doublePrecision ? "double" : "float");
    root->setProperty("blocks", numBlocks);
    root->setProperty("microsecondsPerBlock", 1.0e6 * seconds / numBlocks);
    root->setProperty("realTimeFactor", seconds > 0.0 ? numBlocks * args.block / args.rate / seconds : 0.0);
    std::cout << juce::JSON::toString(juce::var(root)) << std::endl;
    return 0;
}

void usage()
{
    std::cerr << "usage:\n"
                 "  plugin-host info BUNDLE [--rate R]\n"
                 "  plugin-host render BUNDLE IN.wav OUT.wav [--rate R] [--block N] [--double] [--realtime]\n"
                 "              [--set ID=VALUE ...] [--state-in F] [--state-out F]\n"
                 "  plugin-host snapshot BUNDLE OUT.png [--play IN.wav] [--seconds S] [--rate R] [--block N]\n"
                 "              [--set ID=VALUE ...]\n"
                 "  plugin-host bench BUNDLE [--seconds S] [--rate R] [--block N] [--double] [--set ID=VALUE ...]\n";
}
} // namespace

int main(int argc, char** argv)
{
    host::installLenientXErrorHandler();
    juce::ScopedJuceInitialiser_GUI framework;
    Arguments args;
    if (! parseArguments(argc, argv, args) || args.positional.isEmpty())
    {
        usage();
        return 2;
    }

    const auto command = args.positional[0];
    if (command == "info" && args.positional.size() == 2)
        return info(args);
    if (command == "render" && args.positional.size() == 4)
        return renderFile(args);
    if (command == "snapshot" && args.positional.size() == 3)
        return snapshot(args);
    if (command == "bench" && args.positional.size() == 2)
        return bench(args);
    usage();
    return 2;
}
