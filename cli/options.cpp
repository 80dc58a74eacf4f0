#include "cli/options.h"

namespace tunelark::cli {

const char kUsage[] =
    "usage: tunelark-convert [--setup FILE.SET] [--analysis classic|refined] INPUT.wav "
    "OUTPUT.mid";

const char kHelp[] =
    "usage: tunelark-convert [--setup FILE.SET] [--analysis classic|refined]\n"
    "                        INPUT.wav OUTPUT.mid\n"
    "\n"
    "Turns the sound of INPUT.wav (8-bit mono PCM, any sample rate) into the\n"
    "Standard MIDI File OUTPUT.mid, as the Analyse button of tunelark does.\n"
    "\n"
    "  --setup FILE.SET  take the analysis settings from a setup file saved by\n"
    "                    tunelark; without it: channel 0 takes notes 36 to 80 with\n"
    "                    program 0, filter 20 %, sustain 3, tempo 240, time base 480\n"
    "  --analysis NAME   classic (the default): the analysis of tunelark, one\n"
    "                    window per beat; refined: short overlapping windows, the\n"
    "                    harmonics of lower notes taken off, a key struck again\n"
    "                    heard, each note timed where it begins and ends; both\n"
    "                    take the same channel map, filter, tempo and time base\n"
    "  -h, --help        show this text\n"
    "\n"
    "Every message is one line on standard error. Ctrl-C stops the analysis: in\n"
    "its first pass nothing is written, in its second the notes found so far are.\n"
    "An earlier OUTPUT.mid is replaced only by a complete new file.\n"
    "\n"
    "Exit status: 0 when the whole sound was converted (also when no note was\n"
    "found, and no file then written), 1 when the conversion failed or was\n"
    "stopped, 2 for a wrong command line.\n";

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
        } else if (a == "--setup") {
            if (i + 1 == args.size()) return {o, "--setup needs a setup file"};
            o.setupPath = args[++i];
        } else if (a.rfind("--setup=", 0) == 0) {
            o.setupPath = a.substr(8);
        } else if (a == "--analysis" || a.rfind("--analysis=", 0) == 0) {
            std::string name;
            if (a == "--analysis") {
                if (i + 1 == args.size()) return {o, "--analysis needs classic or refined"};
                name = args[++i];
            } else {
                name = a.substr(11);
            }
            if (name == "classic") {
                o.analysis = Analysis::Classic;
            } else if (name == "refined") {
                o.analysis = Analysis::Refined;
            } else {
                return {o, "unknown analysis " + name + " (classic or refined)"};
            }
        } else {
            return {o, "unknown option " + a};
        }
    }
    if (files.size() != 2) return {o, "give one input WAV file and one output MIDI file"};
    o.inputPath = files[0];
    o.outputPath = files[1];
    return parsed;
}

}  // namespace tunelark::cli
