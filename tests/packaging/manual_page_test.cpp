// The manual pages and --help never disagree: every option --help lists is
// described by the program's manual page, and the page describes no option the
// program does not have.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "support/child_process.h"
#include "support/scratch_folder.h"

namespace tunelark {
namespace {

using OptionSet = std::set<std::string>;

// Text with every occurrence of from replaced by to.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The options named at the start of the lines of --help that describe one:
// "  --setup FILE.SET  take ..." and "  -h, --help  show ..." give --setup, -h, --help.
OptionSet HelpOptions(const std::string& help) {
    OptionSet options;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        // An option's line starts with it in the first columns; descriptions start further right.
        const std::size_t first = line.find_first_not_of(' ');
        if (first < 2 || first > 6 || line[first] != '-') continue;
        // The names and their values end where the description begins, after two blanks.
        std::istringstream names(line.substr(first, line.find("  ", first) - first));
        for (std::string name; std::getline(names, name, ',');) {
            const std::size_t start = name.find_first_not_of(' ');
            if (start != std::string::npos)
                options.insert(name.substr(start, name.find(' ', start) - start));
        }
    }
    return options;
}

// The options in bold on the term lines of the page's OPTIONS section: the
// lines just before each indented description (".RS"). "--", which ends the
// options rather than being one, is left out.
OptionSet ManualOptions(const std::string& roff) {
    OptionSet options;
    std::istringstream lines(roff);
    bool inOptions = false;
    std::string previous;
    for (std::string line; std::getline(lines, line); previous = line) {
        if (line.rfind(".SH", 0) == 0) inOptions = line.find("OPTIONS") != std::string::npos;
        if (!inOptions || line.rfind(".RS", 0) != 0) continue;
        // "\-" is a dash, "\&" nothing; bold runs from "\fB" to the next font change.
        const std::string term = ReplaceAll(ReplaceAll(previous, "\\&", ""), "\\-", "-");
        for (std::size_t at = term.find("\\fB"); at != std::string::npos;
             at = term.find("\\fB", at + 1)) {
            const std::size_t start = at + 3;
            const std::string bold = term.substr(start, term.find("\\f", start) - start);
            if (bold.rfind('-', 0) == 0 && bold != "--") options.insert(bold);
        }
    }
    return options;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ManualPageTest, TheParsersFindTheOptionsOfBothForms) {
    EXPECT_EQ(HelpOptions("usage: x [--setup FILE.SET]\n\n"
                          "  --setup FILE.SET  take the settings\n"
                          "                    --not-this one\n"
                          "  -h, --help        show this text\n"
                          "      --version     show the version\n"
                          "  --any-format      read any file\n"),
              (OptionSet{"--setup", "-h", "--help", "--version", "--any-format"}));
    EXPECT_EQ(ManualOptions(".SH SYNOPSIS\n\\fB--synopsis\\fR\n.RS 4\n"
                            ".SH OPTIONS\n.P\n"
                            "\\fB--setup\\fR \\fIFILE.\\&SET\\fR, \\fB--setup\\fR=\\fIFILE\\fR\n"
                            ".RS 4\nTake \\fB--not-this\\fR.\n.P\n.RE\n"
                            "\\fB-h\\fR, \\fB\\-\\-help\\fR\n.RS 4\nShow.\n.RE\n"
                            "\\fB--\\fR\n.RS 4\nEnd.\n.RE\n"
                            ".SH EXIT STATUS\n\\fB--later\\fR\n.RS 4\n"),
              (OptionSet{"--setup", "-h", "--help"}));
}

struct ProgramPage {
    const char* program;  // in the build folder
    const char* page;     // the manual page made from its source, in the build folder
    // Options the page already describes that the program is being given.
    OptionSet documentedAhead;
};

const ProgramPage kPages[] = {
    {"cli/tunelark-convert", "cli/tunelark-convert.1", {}},
#ifdef TUNELARK_WINDOW_PROGRAM_BUILT
    {"ui/tunelark", "ui/tunelark.1", {}},
#endif
};

TEST(ManualPageTest, HelpAndTheManualPageNameTheSameOptions) {
#ifndef TUNELARK_MANUALS_BUILT
    GTEST_SKIP() << "the manual pages are not built (scdoc is missing)";
#endif
    testing::ScratchFolder logs;
    for (const ProgramPage& p : kPages) {
        SCOPED_TRACE(p.program);
        const testing::ChildResult help = testing::RunChild(
            {TUNELARK_BINARY_DIR "/" + std::string(p.program), "--help"}, logs.Path().string());
        ASSERT_EQ(help.exitStatus, 0) << help.err;
        const std::string roff = ReadFile(TUNELARK_BINARY_DIR "/" + std::string(p.page));
        ASSERT_FALSE(roff.empty()) << p.page;

        const OptionSet inHelp = HelpOptions(help.out);
        const OptionSet inPage = ManualOptions(roff);
        ASSERT_FALSE(inHelp.empty()) << help.out;
        for (const std::string& option : inHelp) {
            EXPECT_TRUE(inPage.count(option))
                << "--help lists " << option << ", which the manual page does not describe";
        }
        for (const std::string& option : inPage) {
            EXPECT_TRUE(inHelp.count(option) || p.documentedAhead.count(option))
                << "the manual page describes " << option << ", which --help does not list";
        }
        for (const std::string& option : p.documentedAhead) {
            EXPECT_FALSE(inHelp.count(option))
                << option << " is in --help now: take it off the options documented ahead";
            EXPECT_TRUE(inPage.count(option)) << "the manual page lost " << option;
        }
    }
}

}  // namespace
}  // namespace tunelark
