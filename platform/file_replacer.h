// Replacing a file whole, the one way every writer of the program writes a
// file of the user's. The new contents go to a hidden file in the target's
// folder, which is synced and only then put in place of the target in one
// step, and the folder is synced after it: a reader, a failed write, a full
// disk or a killed program never leave half a file at the target's name.
//
// - The hidden file has no name at all where the file system allows it
//   (Linux O_TMPFILE), so no kill can leave it behind; it gets a short name of
//   its own (".tunelark-XXXXXX") only for the instant of the swap. Where the
//   file system refuses O_TMPFILE it is a file of that short name from the
//   start, removed when SIGINT, SIGTERM or SIGHUP end the program (SIGKILL
//   cannot be caught: such a file can then stay).
// - A symbolic link is followed: its final target is replaced and the link
//   stays. The target's mode and owner are kept (the owner as far as the
//   program may give it); a new file gets 0666 less the umask.
// - A device or a pipe (/dev/null, a FIFO), and whatever a name of /proc
//   stands for (/dev/stdout, even when the shell sent it to a file), is
//   written in place, never replaced; a pipe without a reader is refused at
//   once (ENXIO) rather than waited for. A folder is refused (EISDIR).
// - Names up to the folder's limit (255 bytes) work; a longer one is refused
//   when the replacement begins (ENAMETOOLONG).
//
// Every step returns the system's errno as a std::error_code (empty on
// success), so that each writer shows its own texts. Any thread; one
// replacement is used by one thread at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace tunelark {

class FileReplacement {
  public:
    FileReplacement();
    ~FileReplacement();  // abandons what was not committed
    FileReplacement(FileReplacement&&) noexcept;
    FileReplacement& operator=(FileReplacement&&) noexcept;

    // Starts the new contents of path. Nothing at path changes before Commit.
    // Fails when the file cannot be made (no folder, no right to write there,
    // a folder as the target, a name too long).
    std::error_code Begin(const std::string& path);
    // Appends bytes; an error (ENOSPC, EFBIG, EIO) leaves the target untouched.
    std::error_code Write(const void* bytes, std::size_t size);
    // The open file, for a writer that writes and seeks on its own (libsndfile);
    // -1 before Begin and after Commit.
    int Descriptor() const;
    // Syncs the file and puts it in place of the target, then syncs the folder.
    // On a failure the target stays as it was and the hidden file is gone.
    std::error_code Commit();
    // Drops the new contents; the target stays as it was.
    void Abandon();

  private:
    friend class HeldReplacements;
    struct State;
    std::unique_ptr<State> state_;
};

// The whole new contents at once: Begin, Write, Commit.
std::error_code ReplaceFileWith(const std::string& path, std::string_view bytes);

// While one lives on a thread, the replacements committed on that thread are
// held back complete and synced, but not put in place: Publish puts them in
// place, and what is still held when it goes is dropped. A batch uses it to
// write a file only once its conversion has ended well. One per thread at a time.
class HeldReplacements {
  public:
    HeldReplacements();
    ~HeldReplacements();
    HeldReplacements(const HeldReplacements&) = delete;
    HeldReplacements& operator=(const HeldReplacements&) = delete;

    bool Empty() const;
    // Puts every held replacement in place; the first failure's error, after
    // which the others are still put in place.
    std::error_code Publish();

  private:
    friend class FileReplacement;
    struct Held;
    std::unique_ptr<Held> held_;
    HeldReplacements* outer_;
};

}  // namespace tunelark
