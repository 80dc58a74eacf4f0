/*
 * Turns the words of the command line into an Options value or one error text, with getopt_long
 * doing the scan. ParseOptions builds a writable copy of the words, hands each option to
 * TakeOption as it is found, and gives the words left over to FilesInto once the scan is done,
 * because --out-dir decides how many files are wanted and may stand after them. An empty string
 * means success in the helpers, and the first error ends the parse. The scan's place is kept in
 * getopt's process-wide variables, so two parses must not overlap.
 */
#include "cli/options.h"

#include <getopt.h>

#include <string>

namespace tunelark::cli {

const char kUsage[] =
    "usage: tunelark-convert [--setup FILE.SET] [--analysis classic|refined]\n"
    "                        [--any-format] INPUT.wav OUTPUT.mid\n"
    "       tunelark-convert [--setup FILE.SET] [--analysis classic|refined]\n"
    "                        [--any-format] --out-dir DIR INPUT...\n"
    "       tunelark-convert --help | --version\n"
    "--force goes with both forms; - as INPUT or OUTPUT is standard input or output";

// The defaults named here (notes 36 to 80, filter 20 %, tempo 240 and so on) are plain text tied
// to no constant. A change to the start settings or to kLongOptions has to be carried into these
// words by hand, and a change of the forms also into kUsage.
const char kHelp[] =
    "usage: tunelark-convert [--setup FILE.SET] [--analysis classic|refined]\n"
    "                        [--any-format] INPUT.wav OUTPUT.mid\n"
    "       tunelark-convert [--setup FILE.SET] [--analysis classic|refined]\n"
    "                        [--any-format] --out-dir DIR INPUT...\n"
    "       tunelark-convert --help | --version\n"
    "\n"
    "Turns the sound of INPUT.wav (8-bit mono PCM, any sample rate) into the\n"
    "Standard MIDI File OUTPUT.mid, as the Analyse button of tunelark does (the\n"
    "classic analysis). Every option goes with both forms.\n"
    "\n"
    "  --setup FILE.SET  take the analysis settings from a setup file saved by\n"
    "                    tunelark; without it: channel 0 takes notes 36 to 80 with\n"
    "                    program 0, filter 20 %, sustain 3, tempo 240, time base 480;\n"
    "                    the refined analysis's channel 0 takes notes 16 to 90\n"
    "                    (41 Hz to 2.8 kHz) and its filter is 9 %, since it\n"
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
    "  --force           replace an existing OUTPUT.mid (or DIR/NAME.mid) that is\n"
    "                    not a MIDI file; without it such a file is kept and the\n"
    "                    input is not converted. An output that is the input\n"
    "                    itself (also by a link) is never written\n"
    "  -h, --help        show this text\n"
    "  --version         show the program's version\n"
    "\n"
    "INPUT - reads the WAV file from standard input (with --any-format any sound\n"
    "file); OUTPUT - writes the MIDI file to standard output. A WAV file whose\n"
    "\"data\" chunk has no known length, as programs writing to a pipe leave it,\n"
    "is read to its end from standard input and with --any-format.\n"
    "\n"
    "Every message is one line on standard error, followed by a line of\n"
    "tunelark-convert: FILE: saying what went wrong and why. Ctrl-C (or SIGTERM,\n"
    "SIGHUP) stops the analysis: in its first pass nothing is written, in its\n"
    "second the notes found so far are.\n"
    "In a batch, Ctrl-C stops every file still being converted and writes none of\n"
    "them; the files already converted stay. An earlier OUTPUT.mid is replaced\n"
    "only by a complete new file.\n"
    "\n"
    "Exit status: 0 when the whole sound was converted (also when no note was\n"
    "found, and no file then written), in a batch when every input was; 1 when a\n"
    "conversion failed or was stopped, 2 for a wrong command line.\n";

namespace {

// Counting starts at 256, above the value of any plain character, so kSetup (256) to kVersion
// (261) cannot be mistaken for 'h' or for the '?' and ':' that getopt_long returns on errors.
enum OptionCode { kSetup = 256, kAnalysis, kOutDir, kAnyFormat, kForce, kVersion };

// With a null flag field getopt_long returns the last field as its code, so --help comes back as
// 'h' just like -h. The row of zeros ends the table and has to stay last.
const struct option kLongOptions[] = {
    {"setup", required_argument, nullptr, kSetup},
    {"analysis", required_argument, nullptr, kAnalysis},
    {"out-dir", required_argument, nullptr, kOutDir},
    {"any-format", no_argument, nullptr, kAnyFormat},
    {"force", no_argument, nullptr, kForce},
    {"version", no_argument, nullptr, kVersion},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// The error when an option's value is missing.
std::string MissingValue(int code) {
    // An empty result means that the code belongs to no option that needs a value, and GetoptError
    // goes on to its other cases. An option added with required_argument needs its own case here,
    // or GetoptError would say that it takes no value.
    switch (code) {
        case kSetup:
            return "--setup needs a setup file";
        case kAnalysis:
            return "--analysis needs classic or refined";
        case kOutDir:
            return "--out-dir needs a folder";
        default:
            return {};
    }
}

// The name must match exactly: "Refined" or an empty name is refused, and o keeps the analysis it
// had.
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

// Takes one option; the error text when its value is not one of the option's.
std::string TakeOption(int code, const std::string& value, Options& o) {
    // A repeated option overwrites the earlier one: --setup a.set --setup b.set leaves b.set.
    switch (code) {
        case kSetup:
            // An empty name would quietly mean the start settings.
            if (value.empty()) return "--setup needs a setup file, not an empty name";
            o.setupPath = value;
            return {};
        case kAnalysis:
            return SetAnalysis(o, value);
        case kOutDir:
            if (value.empty()) return "--out-dir needs a folder";
            o.batch = true;
            o.outDir = value;
            return {};
        case kAnyFormat:
            o.kind.anyFormat = true;
            return {};
        case kForce:
            o.force = true;
            return {};
        case kVersion:
            o.version = true;
            return {};
        case 'h':
            o.help = true;
            return {};
        default:
            return {};
    }
}

// The error getopt_long found at the argument before optind.
std::string GetoptError(const std::vector<char*>& argv) {
    // optind has to lie in 1..argc for the word before it to exist; the size less one leaves out
    // the closing null pointer.
    const std::string given = optind > 0 && optind <= static_cast<int>(argv.size()) - 1
                                  ? argv[static_cast<std::size_t>(optind) - 1]
                                  : "";
    const std::string name = given.substr(0, given.find('='));
    // Asked first, since getopt_long also sets optopt when a value is missing: --setup as the last
    // word gives kSetup, which must not reach the text about a flag with a value.
    if (const std::string missing = MissingValue(optopt); !missing.empty()) return missing;
    // A flag given a value: getopt names the flag in optopt.
    if (optopt != 0 && given.rfind("--", 0) == 0) return name + " takes no value";
    if (optopt != 0) return "unknown option -" + std::string(1, char(optopt));
    return "unknown option " + name;
}

std::string FilesInto(const std::vector<std::string>& files, Options& o) {
    if (o.batch) {
        if (files.empty()) return "give at least one input file to convert into the folder";
        for (const std::string& f : files) {
            if (f == kStandardStream) return "standard input (-) cannot be an input of a batch";
        }
        o.inputs = files;
        return {};
    }
    // The order gives the roles: the first file is the input, the second the output, and either
    // may be "-".
    if (files.size() != 2) return "give one input WAV file and one output MIDI file";
    o.inputs = {files[0]};
    o.outputPath = files[1];
    return {};
}

}  // namespace

ParsedOptions ParseOptions(const std::vector<std::string>& args) {
    ParsedOptions parsed;
    Options& o = parsed.options;
    // getopt_long permutes its argv: it gets copies, program name first.
    std::vector<std::string> words = {"tunelark-convert"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // data() points into the strings themselves, so words must be complete before this loop:
    // adding to it later could move the strings and leave the pointers dangling.
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());
    optind = 0;  // a full new scan, also when called again
    opterr = 0;  // the errors are ours
    for (;;) {
        int longIndex = -1;
        // Cleared before each call, because GetoptError takes a value other than 0 as the option
        // at fault.
        optopt = 0;
        const int code = getopt_long(argc, argv.data(), "h", kLongOptions, &longIndex);
        if (code == -1) break;
        if (code == '?' || code == ':') return {o, GetoptError(argv)};
        // optarg is null for a flag, and a string must not be built from a null pointer.
        if (std::string error = TakeOption(code, optarg ? optarg : "", o); !error.empty()) {
            return {o, error};
        }
        // Leaves at once, so missing files or later mistakes do not hide the help: --help --bogus
        // gives the help, --bogus --help the error.
        if (o.help || o.version) return parsed;
    }
    std::vector<std::string> files;
    // The scan has moved the words that are no options to the end: a.wav --force b.mid gives a.wav
    // and b.mid, in their order.
    for (int i = optind; i < argc; ++i)
        files.emplace_back(argv[static_cast<std::size_t>(i)]);
    if (std::string error = FilesInto(files, o); !error.empty()) return {o, error};
    return parsed;
}

}  // namespace tunelark::cli
