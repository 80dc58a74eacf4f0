// How every file of the user's is written: the replacement's whole policy, in
// one table, each case run in a child process twice, once where the file
// system gives files without a name and once where it refuses them.
#include "platform/file_replacer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "support/no_anonymous_files.h"
#include "support/scratch_folder.h"

namespace tunelark {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using testing::ReadFileBytes;
using testing::ScratchFolder;
using ::testing::UnorderedElementsAre;
using testing::WriteFileBytes;

// Anonymous leaves the system as it is; Named makes the child refuse files without a name before
// the step runs, which forces the other way of writing.
enum class Files { Anonymous, Named };

const char* ModeName(Files files) {
    return files == Files::Anonymous ? "files without a name" : "named hidden files";
}

// The table below fills these by position, so their order matters: {false, 7000, ""} keeps the
// user, allows files of 7000 bytes and leaves the standard output alone.
struct ChildLimits {
    bool unprivileged = false;       // as the user "nobody" when run as root
    std::optional<rlim_t> fileSize;  // a full disk past this size
    std::string output;              // a file of the case's folder for the standard output
};

// Sets the child up as the case asks; false when it could not be.
bool Prepare(Files files, const ChildLimits& limits) {
    ::umask(022);
    // Opened before the privileges are dropped: afterwards "nobody" could not create a file in
    // root's folder of mode 0755. O_TRUNC empties an existing file but keeps its inode, which the
    // /dev/stdout case compares.
    if (!limits.output.empty()) {
        const int fd = ::open(limits.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) return false;
        ::close(fd);
    }
    // The group goes first, because once the user is no longer root the process may not change its
    // group.
    if (limits.unprivileged && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
        return false;
    // Writing past the limit raises SIGXFSZ, which would end the child; with the signal ignored,
    // the write fails with EFBIG instead and the step can report it.
    if (limits.fileSize) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{*limits.fileSize, *limits.fileSize};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
    }
    return files == Files::Anonymous || testing::RefuseAnonymousFiles();
}

// The step's text from a child process set up as asked; nothing when the
// child could not be set up or did not end normally.
std::optional<std::string> InChild(Files files, const ChildLimits& limits,
                                   const std::function<std::string()>& step) {
    // A child keeps the umask, user, limits and signal handlers of one case away from the next. It
    // leaves through _exit, so it neither runs the exit handlers nor flushes the output buffers it
    // inherited from the test program.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        if (!Prepare(files, limits)) ::_exit(2);
        const std::string text = step();
        // The size limit counts for files and not for pipes, so the report gets through even where
        // the case allows files of 0 bytes.
        if (::write(pipeFds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            ::_exit(3);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buffer[256];
    // Reading ends when the last write end is closed, which is why the parent has just closed its
    // own. Reading before waitpid also keeps a child with a long report from blocking on a full
    // pipe.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    // A failed set-up (2), a failed report (3) and a death by signal all give nothing, which
    // equals no expected outcome and so fails the case.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return text;
}

// Gives the symbolic name, such as ENOSPC, so that the table can spell its outcomes. Only the
// value of the code is looked at, not its category, so it has to be an errno number.
std::string Said(std::error_code e) {
    if (!e) return "ok";
    const char* name = ::strerrorname_np(e.value());
    return name ? name : std::to_string(e.value());
}

// Ten thousand bytes of new contents, more than a full disk takes below.
const std::string kNew = [] {
    // The numbered lines make the two halves differ, so a lost, doubled or swapped half is
    // noticed. The loop overshoots by part of a line and the cut brings it to exactly 10000 bytes.
    std::string bytes;
    for (int i = 0; bytes.size() < 10000; ++i)
        bytes += "new contents " + std::to_string(i) + "\n";
    return bytes.substr(0, 10000);
}();
const std::string kEarlier = "the earlier contents\n";

// Which of the two a file holds, short enough for a failure's message.
std::string Holding(const std::filesystem::path& path) {
    // A file with only the first half written reads as "5000 other bytes".
    const std::string bytes = ReadFileBytes(path);
    if (bytes == kNew) return "new";
    if (bytes == kEarlier) return "earlier";
    return std::to_string(bytes.size()) + " other bytes";
}

// The replacement every writer makes: begin, write in two parts, commit; the
// outcome of each step up to the first that fails.
std::string Replace(const std::string& path) {
    FileReplacement replacement;
    // A return before the commit destroys the replacement unfinished, and the failing cases check
    // that this leaves the earlier file alone. Complete success is four words, for the begin, the
    // two writes and the commit; "ok ok EFBIG" means the second write failed.
    std::string said = Said(replacement.Begin(path));
    if (said != "ok") return said;
    for (std::size_t half : {std::size_t{0}, kNew.size() / 2}) {
        std::string_view part = std::string_view(kNew).substr(half, kNew.size() / 2);
        const std::string wrote = Said(replacement.Write(part.data(), part.size()));
        said += " " + wrote;
        if (wrote != "ok") return said;
    }
    return said + " " + Said(replacement.Commit());
}

// What one case works in. The last fields carry what prepare learned or opened over to check,
// which runs in the same process.
struct Place {
    ScratchFolder folder;
    std::string Path(const std::string& name) const { return (folder / name).string(); }
    // The read end of the case's pipe, or -1 for none; held open here so that the child finds a
    // reader, and closed with the place.
    int fifoReader = -1;
    // The file's inode before the write, to tell writing in place from replacing.
    ino_t inode = 0;
    ~Place() {
        if (fifoReader >= 0) ::close(fifoReader);
    }
};

// Describes a link itself and not its target. For a missing path the result stays all zero, so the
// checks on type and mode fail instead of reading garbage.
struct stat StatOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

// The separate chmod gives exactly the mode asked for, whatever the umask took away when the file
// was made.
void Earlier(const Place& at, const std::string& name, mode_t mode = 0644) {
    WriteFileBytes(at.Path(name), kEarlier);
    ::chmod(at.Path(name).c_str(), mode);
}

// The longest name the usual Linux file systems take. A temporary name made by adding to the
// target's own would no longer fit, so both a new and an earlier file are tried with it.
const std::string kLongest(255, 'n');

// The steps run in a fixed order: prepare in the test process, Replace in the child, then check in
// the test process again once the child has ended. Whatever prepare leaves in the Place is
// therefore visible to check, while changes the child makes in memory are not.
struct Case {
    const char* what;
    // Makes the files; the path to replace.
    std::function<std::string(Place&)> prepare;
    ChildLimits limits;
    const char* outcome;  // of each step, as Replace says it
    std::function<void(Place&)> check;
};

const Case kCases[] = {
    {"a new file gets 0666 less the umask",
     [](Place& at) { return at.Path("new.mid"); },
     {},
     "ok ok ok ok",
     [](Place& at) {
         EXPECT_EQ(Holding(at.Path("new.mid")), "new");
         // 0666 without the 022 that Prepare sets as umask is 0644.
         EXPECT_EQ(StatOf(at.Path("new.mid")).st_mode & 07777, 0644u);
         // Names is compared whole in these cases, so a temporary file left behind fails them too.
         EXPECT_THAT(at.folder.Names(), ElementsAre("new.mid"));
     }},
    {"an earlier file of mode 600 is replaced whole and keeps its mode",
     [](Place& at) {
         Earlier(at, "x.set", 0600);
         return at.Path("x.set");
     },
     {},
     "ok ok ok ok",
     [](Place& at) {
         EXPECT_EQ(Holding(at.Path("x.set")), "new");
         EXPECT_EQ(StatOf(at.Path("x.set")).st_mode & 07777, 0600u);
         EXPECT_THAT(at.folder.Names(), ElementsAre("x.set"));
     }},
    {"an earlier file keeps its owner and an unusual mode",
     [](Place& at) {
         // 02751 includes the set-group-ID bit, which a change of owner can clear; hence the
         // second chmod after the chown.
         Earlier(at, "x.wav", 02751);
         // Only root may give a file away; anyone else keeps their own.
         if (::geteuid() == 0) (void)::chown(at.Path("x.wav").c_str(), 65534, 65534);
         ::chmod(at.Path("x.wav").c_str(), 02751);
         return at.Path("x.wav");
     },
     {},
     "ok ok ok ok",
     [](Place& at) {
         const struct stat st = StatOf(at.Path("x.wav"));
         EXPECT_EQ(st.st_mode & 07777, 02751u);
         // As root the child would make a file of root's, so 65534 shows that the owner was
         // carried over from the earlier file.
         EXPECT_EQ(st.st_uid, ::geteuid() == 0 ? 65534u : ::geteuid());
         EXPECT_EQ(Holding(at.Path("x.wav")), "new");
     }},
    {"a symbolic link stays and its target is replaced, keeping its mode",
     [](Place& at) {
         Earlier(at, "real.mid", 0640);
         // The link's text is relative and counts from the folder holding the link, not from the
         // working directory of the test.
         fs::create_symlink("real.mid", at.folder / "link.mid");
         return at.Path("link.mid");
     },
     {},
     "ok ok ok ok",
     [](Place& at) {
         EXPECT_TRUE(fs::is_symlink(at.folder / "link.mid"));
         EXPECT_EQ(Holding(at.Path("real.mid")), "new");
         EXPECT_EQ(StatOf(at.Path("real.mid")).st_mode & 07777, 0640u);
         EXPECT_THAT(at.folder.Names(), UnorderedElementsAre("link.mid", "real.mid"));
     }},
    {"a chain of links ending at a missing file makes that file",
     [](Place& at) {
         fs::create_directory(at.folder / "sub");
         // Two steps to follow: a.mid leads to b.mid, and that to sub/end.mid, which does not
         // exist yet. The new file belongs in sub, not beside the links.
         fs::create_symlink(at.folder / "sub" / "end.mid", at.folder / "b.mid");
         fs::create_symlink("b.mid", at.folder / "a.mid");
         return at.Path("a.mid");
     },
     {},
     "ok ok ok ok",
     [](Place& at) {
         EXPECT_TRUE(fs::is_symlink(at.folder / "a.mid"));
         EXPECT_TRUE(fs::is_symlink(at.folder / "b.mid"));
         EXPECT_EQ(Holding(at.folder / "sub" / "end.mid"), "new");
         EXPECT_THAT(at.folder.Names(), UnorderedElementsAre("a.mid", "b.mid", "sub"));
     }},
    {"/dev/null is written in place, never replaced",
     [](Place&) { return std::string("/dev/null"); },
     {},
     "ok ok ok ok",
     [](Place&) { EXPECT_TRUE(S_ISCHR(StatOf("/dev/null").st_mode)); }},
    {"/dev/stdout sent to a file by the shell: that file is written in place",
     [](Place& at) {
         Earlier(at, "out.mid");
         at.inode = StatOf(at.Path("out.mid")).st_ino;
         return std::string("/dev/stdout");
     },
     {false, std::nullopt, "out.mid"},
     "ok ok ok ok",
     [](Place& at) {
         EXPECT_EQ(Holding(at.Path("out.mid")), "new");
         // A file put in place by a rename would have another inode; the shell's open descriptor
         // would then still point at the old one.
         EXPECT_EQ(StatOf(at.Path("out.mid")).st_ino, at.inode);
         EXPECT_THAT(at.folder.Names(), ElementsAre("out.mid"));
     }},
    {"a link to a device that takes no byte fails at the write and stays",
     [](Place& at) {
         // /dev/full opens normally and refuses each write with ENOSPC, so the begin succeeds and
         // the first write fails.
         fs::create_symlink("/dev/full", at.folder / "full.set");
         return at.Path("full.set");
     },
     {},
     "ok ENOSPC",
     [](Place& at) {
         EXPECT_TRUE(fs::is_symlink(at.folder / "full.set"));
         EXPECT_THAT(at.folder.Names(), ElementsAre("full.set"));
     }},
    {"a pipe with a reader gets the bytes and stays a pipe",
     [](Place& at) {
         ::mkfifo(at.Path("pipe.mid").c_str(), 0644);
         // O_NONBLOCK lets the reading end open although nobody writes yet; without it this open
         // would wait for a writer that starts only later.
         at.fifoReader = ::open(at.Path("pipe.mid").c_str(), O_RDONLY | O_NONBLOCK);
         return at.Path("pipe.mid");
     },
     {},
     "ok ok ok ok",
     [](Place& at) {
         // One byte more than expected, so that surplus bytes would show in the count. The 10000
         // bytes fit in a Linux pipe's usual buffer, which lets the child finish before anything
         // is read.
         std::string got(kNew.size() + 1, '\0');
         EXPECT_EQ(::read(at.fifoReader, got.data(), got.size()),
                   static_cast<ssize_t>(kNew.size()));
         // Comparing inside EXPECT_TRUE keeps ten thousand bytes out of a failure's message.
         EXPECT_TRUE(got.substr(0, kNew.size()) == kNew);
         EXPECT_TRUE(S_ISFIFO(StatOf(at.Path("pipe.mid")).st_mode));
     }},
    {"a pipe without a reader is refused at once",
     [](Place& at) {
         ::mkfifo(at.Path("pipe.mid").c_str(), 0644);
         // With no reader, an ordinary open for writing would wait without end; ENXIO is what a
         // non-blocking one reports.
         return at.Path("pipe.mid");
     },
     {},
     "ENXIO",
     [](Place& at) {
         EXPECT_TRUE(S_ISFIFO(StatOf(at.Path("pipe.mid")).st_mode));
         EXPECT_THAT(at.folder.Names(), ElementsAre("pipe.mid"));
     }},
    {"a new name of 255 bytes",
     [](Place& at) { return at.Path(kLongest); },
     {},
     "ok ok ok ok",
     [](Place& at) {
         EXPECT_EQ(Holding(at.Path(kLongest)), "new");
         EXPECT_THAT(at.folder.Names(), ElementsAre(kLongest));
     }},
    {"an earlier file of a 255-byte name",
     [](Place& at) {
         Earlier(at, kLongest);
         return at.Path(kLongest);
     },
     {},
     "ok ok ok ok",
     [](Place& at) {
         EXPECT_EQ(Holding(at.Path(kLongest)), "new");
         EXPECT_THAT(at.folder.Names(), ElementsAre(kLongest));
     }},
    {"a name of 256 bytes is refused before anything is made",
     [](Place& at) { return at.Path(kLongest + "n"); },
     {},
     "ENAMETOOLONG",
     [](Place& at) { EXPECT_THAT(at.folder.Names(), IsEmpty()); }},
    {"a disk full before the first byte keeps the earlier file",
     [](Place& at) {
         // With a limit of 0 the begin still succeeds, since it puts no byte into a file; the
         // first write is the one to fail.
         Earlier(at, "x.mid");
         return at.Path("x.mid");
     },
     {false, 0, ""},
     "ok EFBIG",
     [](Place& at) {
         EXPECT_EQ(Holding(at.Path("x.mid")), "earlier");
         EXPECT_THAT(at.folder.Names(), ElementsAre("x.mid"));
     }},
    {"a disk full in the middle keeps the earlier file",
     [](Place& at) {
         // The first half ends at byte 5000, below the limit of 7000; the second would reach 10000
         // and fails with part of it possibly written.
         Earlier(at, "x.mid");
         return at.Path("x.mid");
     },
     {false, 7000, ""},
     "ok ok EFBIG",
     [](Place& at) {
         EXPECT_EQ(Holding(at.Path("x.mid")), "earlier");
         EXPECT_THAT(at.folder.Names(), ElementsAre("x.mid"));
     }},
    {"a read-only folder refuses at the start and keeps the earlier file",
     [](Place& at) {
         Earlier(at, "x.mid");
         ::chmod(at.folder.Path().c_str(), 0555);
         // Root passes over permission bits, so this case and the next give up root in the child.
         return at.Path("x.mid");
     },
     {true, std::nullopt, ""},
     "EACCES",
     [](Place& at) {
         EXPECT_EQ(Holding(at.Path("x.mid")), "earlier");
         EXPECT_THAT(at.folder.Names(), ElementsAre("x.mid"));
     }},
    {"a folder one may write into but not list",
     [](Place& at) {
         Earlier(at, "x.mid", 0666);
         ::chmod(at.folder.Path().c_str(), 0333);
         // Mode 0333 allows making and renaming files but not opening the folder for reading, so
         // the replacement has to manage without that.
         return at.Path("x.mid");
     },
     {true, std::nullopt, ""},
     "ok ok ok ok",
     [](Place& at) {
         ::chmod(at.folder.Path().c_str(), 0755);
         // The folder was made readable again first, because Names could not list it otherwise
         // unless run by root.
         EXPECT_EQ(Holding(at.Path("x.mid")), "new");
         EXPECT_THAT(at.folder.Names(), ElementsAre("x.mid"));
     }},
    {"a folder as the target is refused",
     [](Place& at) {
         fs::create_directory(at.folder / "d.mid");
         return at.Path("d.mid");
     },
     {},
     "EISDIR",
     [](Place& at) { EXPECT_TRUE(fs::is_directory(at.folder / "d.mid")); }},
    {"a missing folder is refused",
     [](Place& at) { return at.Path("no/such.mid"); },
     {},
     "ENOENT",
     [](Place& at) { EXPECT_THAT(at.folder.Names(), IsEmpty()); }},
};

TEST(FileReplacement, Policy) {
    for (Files files : {Files::Anonymous, Files::Named}) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(c.what) + ", " + ModeName(files));
            // A fresh folder for each case and each mode, so nothing carries over from one to the
            // next.
            Place at;
            ::chmod(at.folder.Path().c_str(), 0755);  // for the unprivileged cases
            const std::string path = c.prepare(at);
            ChildLimits limits = c.limits;
            // The table gives only a name, as the folder does not exist until now.
            if (!limits.output.empty()) limits.output = at.Path(limits.output);
            EXPECT_EQ(InChild(files, limits, [&] { return Replace(path); }), c.outcome);
            // Runs even when the outcome was wrong, so a failure shows both what was reported and
            // what became of the files.
            c.check(at);
        }
    }
}

// Killed while writing: the earlier file stays whole and, with files without a
// name, nothing else is there, ever. A named hidden file is removed by the
// signals that can be caught; SIGKILL cannot be, and leaves it.
TEST(FileReplacement, KilledDuringTheWrite) {
    for (Files files : {Files::Anonymous, Files::Named}) {
        for (int signal : {SIGKILL, SIGTERM, SIGINT, SIGHUP}) {
            SCOPED_TRACE(std::string(::sigabbrev_np(signal)) + ", " + ModeName(files));
            Place at;
            Earlier(at, "x.mid");
            // The child uses this pipe to say that half of the contents are written; only then is
            // it killed.
            int ready[2];
            ASSERT_EQ(::pipe(ready), 0);
            const pid_t child = ::fork();
            if (child == 0) {
                if (!Prepare(files, {})) ::_exit(2);
                FileReplacement replacement;
                // Both calls return an error code that counts as true when something failed, so
                // exit code 3 means the write never got under way.
                if (replacement.Begin(at.Path("x.mid")) ||
                    replacement.Write(kNew.data(), kNew.size() / 2)) {
                    ::_exit(3);
                }
                (void)::write(ready[1], "w", 1);
                // Holds the replacement open, neither committed nor dropped, until the signal
                // arrives.
                for (;;)
                    ::pause();
            }
            ::close(ready[1]);
            char said = 0;
            // Blocks until the child is ready. A child that failed early closes the pipe instead,
            // the read returns 0 and the test stops here without hanging.
            ASSERT_EQ(::read(ready[0], &said, 1), 1);
            ::close(ready[0]);
            // Taken while the child is paused, so it shows the folder in the middle of a write.
            const std::vector<std::string> during = at.folder.Names();
            ::kill(child, signal);
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            // Ended by the signal itself, as without the program's clean-up.
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);
            EXPECT_EQ(Holding(at.Path("x.mid")), "earlier");
            if (files == Files::Anonymous) {
                EXPECT_THAT(during, ElementsAre("x.mid"));
                EXPECT_THAT(at.folder.Names(), ElementsAre("x.mid"));
            } else {
                EXPECT_THAT(during, UnorderedElementsAre("x.mid", MatchesRegex("\\.tunelark-.*")));
                // Two names are x.mid and the hidden file that SIGKILL leaves; after the other
                // signals only x.mid remains.
                EXPECT_EQ(at.folder.Names().size(), signal == SIGKILL ? 2u : 1u);
            }
        }
    }
}

// A program that handles the signal itself goes on: its replacement is
// completed or dropped on its own way.
TEST(FileReplacement, ASignalTheProgramHandlesLeavesTheWriteToIt) {
    for (Files files : {Files::Anonymous, Files::Named}) {
        SCOPED_TRACE(ModeName(files));
        Place at;
        Earlier(at, "x.mid");
        const std::optional<std::string> said = InChild(files, {}, [&] {
            // Static, because a signal handler has to be a plain function and its lambda can
            // capture nothing; volatile sig_atomic_t is the type a handler may set.
            static volatile sig_atomic_t caught = 0;
            ::signal(SIGTERM, [](int) { caught = 1; });
            // Begun after the handler is installed, and the signal comes between begin and write,
            // so the write and commit show that the replacement survived it.
            FileReplacement replacement;
            std::string outcome = Said(replacement.Begin(at.Path("x.mid")));
            ::raise(SIGTERM);
            outcome.append(" ").append(Said(replacement.Write(kNew.data(), kNew.size())));
            outcome.append(" ").append(Said(replacement.Commit()));
            return outcome + (caught ? " caught" : "");
        });
        EXPECT_EQ(said, "ok ok ok caught");
        EXPECT_EQ(Holding(at.Path("x.mid")), "new");
        EXPECT_THAT(at.folder.Names(), ElementsAre("x.mid"));
    }
}

// One child tries three endings in turn: dropped without a commit, held and never published, held
// and published. The first two must leave the earlier contents for the next to start from.
TEST(FileReplacement, AbandonedOrHeldBackNothingChangesUntilPublished) {
    for (Files files : {Files::Anonymous, Files::Named}) {
        SCOPED_TRACE(ModeName(files));
        Place at;
        Earlier(at, "x.mid");
        const std::optional<std::string> said = InChild(files, {}, [&] {
            std::string outcome;
            {
                FileReplacement dropped;
                outcome += Said(dropped.Begin(at.Path("x.mid")));
                outcome.append(" ").append(Said(dropped.Write(kNew.data(), 10)));
            }
            outcome += Holding(at.Path("x.mid")) == "earlier" ? " untouched" : " changed";
            {
                // While this exists, ReplaceFileWith reports success but the file keeps its
                // earlier contents; leaving the scope without Publish discards the new ones.
                HeldReplacements held;
                outcome.append(" ").append(Said(ReplaceFileWith(at.Path("x.mid"), kNew)));
                outcome += held.Empty() ? " empty" : " held";
                outcome += Holding(at.Path("x.mid")) == "earlier" ? " untouched" : " changed";
            }
            {
                HeldReplacements held;
                outcome.append(" ").append(Said(ReplaceFileWith(at.Path("x.mid"), kNew)));
                outcome.append(" ").append(Said(held.Publish()));
                // Checked while held is still alive, so it is Publish and not the end of the scope
                // that puts the contents in place.
                outcome += Holding(at.Path("x.mid")) == "new" ? " published" : " missing";
            }
            return outcome;
        });
        // The words in order: begin and write of the dropped one, untouched; a replacement
        // accepted, held, untouched; a replacement accepted, its publishing, published.
        EXPECT_EQ(said, "ok ok untouched ok held untouched ok ok published");
        EXPECT_THAT(at.folder.Names(), ElementsAre("x.mid"));
    }
}

}  // namespace
}  // namespace tunelark
