#include "cli/options.h"

#include <functional>
#include <map>

namespace tunelark::cli {

const char kUsage[] =
    "usage: tunelark-convert [--setup FILE.SET] [--analysis classic|refined]\n"
    "                        [--any-format] INPUT.wav OUTPUT.mid\n"
    "       tunelark-convert [--setup FILE.SET] [--analysis classic|refined]\n"
    "                        [--any-format] --out-dir DIR INPUT...";

const char kHelp[] =
    "usage: tunelark-convert [--setup FILE.SET] [--analysis classic|refined]\n"
    "                        [--any-format] INPUT.wav OUTPUT.mid\n"
    "       tunelark-convert [--setup FILE.SET] [--analysis classic|refined]\n"
    "                        [--any-format] --out-dir DIR INPUT...\n"
    "\n"
    "Turns the sound of INPUT.wav (8-bit mono PCM, any sample rate) into the\n"
    "Standard MIDI File OUTPUT.mid, as the Analyse button of tunelark does (the\n"
    "classic analysis). Every option goes with both forms.\n"
    "\n"
    "  --setup FILE.SET  take the analysis settings from a setup file saved by\n"
    "                    tunelark; without it: channel 0 takes notes 36 to 80 with\n"
    "                    program 0, filter 20 %, sustain 3, tempo 240, time base 480;\n"
    "                    the refined analysis's channel 0 takes notes 24 to 90\n"
    "                    (65 Hz to 2.8 kHz) and its filter is 12 %, since it\n"
    "                    tells the bass and soft notes apart\n"
    "  --analysis NAME   classic (the default): the analysis of tunelark, one\n"
    "                    window per beat; refined: short overlapping windows, the\n"
    "                    harmonics of lower notes taken off, a key struck again\n"
    "                    heard, each note timed where it begins and ends; both\n"
    "                    take the setup file's channel map, filter, tempo and\n"
    "                    time base\n"
    "  --any-format      read any sound file libsndfile reads (WAV of any sample\n"
    "                    size, float WAV, FLAC, Ogg, AIFF, ...): its channels are\n"
    "                    mixed to their mean and turned into 8-bit samples at the\n"
    "                    file's own rate before the analysis\n"
    "  --out-dir DIR     convert every INPUT, side by side on the processor's\n"
    "                    cores, into DIR/NAME.mid, NAME being the input's name\n"
    "                    without its folder and extension (DIR is made if missing).\n"
    "                    When inputs share a NAME, the first keeps it and the\n"
    "                    others get NAME-2.mid, NAME-3.mid, ... (each said on\n"
    "                    standard error). Every message starts with its input's\n"
    "                    name; a summary ends the run; one bad file never stops\n"
    "                    the others\n"
    "  -h, --help        show this text\n"
    "\n"
    "Every message is one line on standard error. Ctrl-C stops the analysis: in\n"
    "its first pass nothing is written, in its second the notes found so far are.\n"
    "In a batch, Ctrl-C stops every file still being converted and writes none of\n"
    "them; the files already converted stay. An earlier OUTPUT.mid is replaced\n"
    "only by a complete new file.\n"
    "\n"
    "Exit status: 0 when the whole sound was converted (also when no note was\n"
    "found, and no file then written), in a batch when every input was; 1 when a\n"
    "conversion failed or was stopped, 2 for a wrong command line.\n";

namespace {

// An option that takes a value, both as "--name VALUE" and "--name=VALUE".
struct ValueOption {
    const char* missing;  // the error when the value is missing
    // Takes the value; the error text when it is not one of the option's.
    std::function<std::string(Options&, const std::string&)> set;
};

std::string SetAnalysis(Options& o, const std::string& name) {
    if (name == "classic") {
        o.kind.analysis = Analysis::Classic;
    } else if (name == "refined") {
        o.kind.analysis = Analysis::Refined;
    } else {
        return "unknown analysis " + name + " (classic or refined)";
    }
    return {};
}

const std::map<std::string, ValueOption>& ValueOptions() {
    static const std::map<std::string, ValueOption> options = {
        {"--setup",
         {"--setup needs a setup file",
          [](Options& o, const std::string& v) {
              o.setupPath = v;
              return std::string();
          }}},
        {"--analysis", {"--analysis needs classic or refined", SetAnalysis}},
        {"--out-dir",
         {"--out-dir needs a folder",
          [](Options& o, const std::string& v) {
              o.batch = true;
              o.outDir = v;
              return std::string();
          }}},
    };
    return options;
}

const std::map<std::string, std::function<void(Options&)>>& FlagOptions() {
    static const std::map<std::string, std::function<void(Options&)>> options = {
        {"--any-format", [](Options& o) { o.kind.anyFormat = true; }},
    };
    return options;
}

// Takes args[i] (and its value) into o; an error text when it is not an option.
std::string TakeOption(const std::vector<std::string>& args, std::size_t& i, Options& o) {
    const std::string& a = args[i];
    const std::size_t equals = a.find('=');
    const std::string name = a.substr(0, equals);
    if (const auto value = ValueOptions().find(name); value != ValueOptions().end()) {
        if (equals != std::string::npos) return value->second.set(o, a.substr(equals + 1));
        if (i + 1 == args.size()) return value->second.missing;
        return value->second.set(o, args[++i]);
    }
    if (const auto flag = FlagOptions().find(a); flag != FlagOptions().end()) {
        flag->second(o);
        return {};
    }
    return "unknown option " + a;
}

}  // namespace

ParsedOptions ParseOptions(const std::vector<std::string>& args) {
    ParsedOptions parsed;
    Options& o = parsed.options;
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
            files.push_back(a);
        } else if (a == "--") {
            optionsEnded = true;
        } else if (a == "-h" || a == "--help") {
            o.help = true;
            return parsed;
        } else if (std::string error = TakeOption(args, i, o); !error.empty()) {
            return {o, error};
        }
    }
    if (o.batch) {
        if (o.outDir.empty()) return {o, "--out-dir needs a folder"};
        if (files.empty()) return {o, "give at least one input file to convert into the folder"};
        o.inputs = files;
        return parsed;
    }
    if (files.size() != 2) return {o, "give one input WAV file and one output MIDI file"};
    o.inputs = {files[0]};
    o.outputPath = files[1];
    return parsed;
}

}  // namespace tunelark::cli
