#include "platform/file_replacer.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <vector>

#include "platform/temporary_names.h"

namespace tunelark {
namespace {

std::error_code SystemError(int number) {
    return {number, std::generic_category()};
}

std::error_code LastError() {
    return SystemError(errno);
}

constexpr int kMostLinks = 40;  // as the kernel follows them

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct Target {
    std::string path;          // the final target of the links, or the path as given
    bool throughProc = false;  // a link of /proc (/dev/stdout): the system's own object
};

std::error_code ReadLink(const std::string& link, std::string& content) {
    std::vector<char> room(PATH_MAX + 1);
    const ssize_t n = ::readlink(link.c_str(), room.data(), room.size());
    if (n < 0) return LastError();
    if (static_cast<std::size_t>(n) >= room.size()) return SystemError(ENAMETOOLONG);
    content.assign(room.data(), static_cast<std::size_t>(n));
    return {};
}

// Follows symbolic links to the file they end at, which may not exist yet.
std::error_code FollowLinks(const std::string& given, Target& target) {
    std::string current = given;
    for (int hop = 0; hop <= kMostLinks; ++hop) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0) {
            if (errno != ENOENT) return LastError();
            target.path = current;
            return {};
        }
        if (!S_ISLNK(st.st_mode)) {
            target.path = current;
            return {};
        }
        if (current.rfind("/proc/", 0) == 0) {
            target = Target{given, true};
            return {};
        }
        std::string content;
        if (std::error_code e = ReadLink(current, content)) return e;
        if (content.empty()) return SystemError(ENOENT);
        current = content.front() == '/' ? content : FolderOf(current) + "/" + content;
    }
    return SystemError(ELOOP);
}

// A short hidden name that no other file of the folder is likely to have.
void ShortName(char (&name)[kWatchedNameRoom], long nameMax) {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::atomic<unsigned> counter{0};
    unsigned char noise[8] = {};
    if (::getrandom(noise, sizeof noise, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof noise)) {
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        const unsigned long long mixed = static_cast<unsigned long long>(now) ^
                                         (static_cast<unsigned long long>(::getpid()) << 32) ^
                                         counter.fetch_add(0x9E3779B9u);
        for (std::size_t i = 0; i < sizeof noise; ++i)
            noise[i] = static_cast<unsigned char>(mixed >> (8 * i));
    }
    // ".tunelark-" and six letters; only a dot and letters where names are very short.
    const std::size_t length = static_cast<std::size_t>(std::clamp<long>(nameMax, 2, 16));
    const std::string_view stem = length == 16 ? ".tunelark-" : ".";
    std::size_t at = 0;
    for (; at < stem.size(); ++at)
        name[at] = stem[at];
    for (std::size_t i = 0; at < length; ++at, ++i)
        name[at] = kLetters[noise[i % sizeof noise] % (sizeof kLetters - 1)];
    name[at] = '\0';
}

std::error_code WriteAll(int fd, const void* bytes, std::size_t size) {
    const auto* at = static_cast<const unsigned char*>(bytes);
    while (size > 0) {
        const ssize_t n = ::write(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return LastError();
        if (n == 0) return SystemError(EIO);
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

bool AnonymousFilesRefused(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS;
}

// Gives a new file the owner and mode of the file it replaces, as far as the
// program may; a file that cannot take them is still written.
void KeepOwnerAndMode(int fd, const struct stat& old) {
    struct stat now {};
    if (::fstat(fd, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid)) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, -1, old.st_gid);
    }
    (void)::fchmod(fd, old.st_mode & 07777);
}

}  // namespace

struct FileReplacement::State {
    enum class Kind { Anonymous, Named, InPlace };
    Kind kind = Kind::InPlace;
    int fd = -1;
    int folder = -1;
    bool folderSyncable = false;
    bool targetExisted = false;
    std::string name;                    // the target's name in its folder
    char hidden[kWatchedNameRoom] = {};  // a named hidden file's name
    long nameMax = NAME_MAX;
    int watch = -1;

    ~State() { Drop(); }

    void Drop() {
        if (fd >= 0) ::close(fd);
        fd = -1;
        if (kind == Kind::Named && hidden[0]) ::unlinkat(folder, hidden, 0);
        hidden[0] = '\0';
        ForgetTemporaryName(watch);
        watch = -1;
        if (folder >= 0) ::close(folder);
        folder = -1;
    }

    std::error_code OpenFolder(const std::string& path) {
        folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        folderSyncable = folder >= 0;
        // A folder one may write into but not list is still a place for the file.
        if (folder < 0 && errno == EACCES)
            folder = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) return LastError();
        nameMax = ::fpathconf(folder, _PC_NAME_MAX);
        if (nameMax <= 0) nameMax = NAME_MAX;
        return {};
    }

    std::error_code CreateNamed(mode_t mode) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            ShortName(hidden, nameMax);
            watch = WatchTemporaryName(folder, hidden);
            fd = ::openat(folder, hidden, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (fd >= 0) {
                kind = Kind::Named;
                return {};
            }
            const int error = errno;
            ForgetTemporaryName(watch);
            watch = -1;
            hidden[0] = '\0';
            if (error != EEXIST) return SystemError(error);
        }
        return SystemError(EEXIST);
    }

    std::error_code CreateHidden(mode_t mode) {
        fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (fd >= 0) {
            kind = Kind::Anonymous;
            return {};
        }
        if (!AnonymousFilesRefused(errno)) return LastError();
        return CreateNamed(mode);
    }

    std::error_code OpenInPlace(const std::string& path, bool regular) {
        kind = Kind::InPlace;
        const int truncate = regular ? O_TRUNC : 0;
        // Without waiting, so that a pipe without a reader is refused at once;
        // the writes then wait for the reader as they should.
        fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | truncate);
        if (fd < 0) return LastError();
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        return {};
    }

    // The file for the new contents of target: in place, or hidden in its folder.
    std::error_code Open(const Target& target) {
        struct stat old {};
        targetExisted = ::stat(target.path.c_str(), &old) == 0;
        if (!targetExisted && errno != ENOENT) return LastError();
        if (targetExisted && S_ISDIR(old.st_mode)) return SystemError(EISDIR);
        if (target.throughProc || (targetExisted && !S_ISREG(old.st_mode)))
            return OpenInPlace(target.path, targetExisted && S_ISREG(old.st_mode));
        name = NameOf(target.path);
        if (name.empty() || name == "." || name == "..") return SystemError(EISDIR);
        if (std::error_code e = OpenFolder(FolderOf(target.path))) return e;
        if (static_cast<long>(name.size()) > nameMax) return SystemError(ENAMETOOLONG);
        // A file that replaces another is private until it has the other's owner and mode.
        if (std::error_code e = CreateHidden(targetExisted ? 0600 : 0666)) return e;
        if (targetExisted) KeepOwnerAndMode(fd, old);
        return {};
    }

    // Links the anonymous file under a name of the folder.
    int LinkAs(const char* as) const {
        if (::linkat(fd, "", folder, as, AT_EMPTY_PATH) == 0) return 0;
        char proc[64];
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
        if (::linkat(AT_FDCWD, proc, folder, as, AT_SYMLINK_FOLLOW) == 0) return 0;
        return errno;
    }

    std::error_code PlaceAnonymous() {
        if (!targetExisted) {
            const int error = LinkAs(name.c_str());
            if (error != EEXIST) return SystemError(error);
        }
        // An earlier file: the new one gets a short name for the instant of the swap.
        for (int attempt = 0; attempt < 100; ++attempt) {
            ShortName(hidden, nameMax);
            watch = WatchTemporaryName(folder, hidden);
            const int error = LinkAs(hidden);
            if (error == 0) {
                kind = Kind::Named;
                return Rename();
            }
            ForgetTemporaryName(watch);
            watch = -1;
            hidden[0] = '\0';
            if (error != EEXIST) return SystemError(error);
        }
        return SystemError(EEXIST);
    }

    std::error_code Rename() {
        if (::renameat(folder, hidden, folder, name.c_str()) != 0) return LastError();
        hidden[0] = '\0';
        return {};
    }

    // Puts the synced file in place and syncs the folder; drops it on failure.
    std::error_code Place() {
        std::error_code e;
        if (kind == Kind::Anonymous) {
            e = PlaceAnonymous();
        } else if (kind == Kind::Named) {
            if (::close(fd) != 0) e = LastError();
            fd = -1;
            if (!e) e = Rename();
        }
        // The folder's sync makes the new name last; the file is in place either way.
        if (!e && folderSyncable) (void)::fsync(folder);
        Drop();
        return e;
    }
};

namespace {

thread_local HeldReplacements* currentHolder = nullptr;

}  // namespace

struct HeldReplacements::Held {
    std::vector<std::unique_ptr<FileReplacement::State>> replacements;
};

FileReplacement::FileReplacement() = default;
FileReplacement::~FileReplacement() = default;
FileReplacement::FileReplacement(FileReplacement&&) noexcept = default;
FileReplacement& FileReplacement::operator=(FileReplacement&&) noexcept = default;

std::error_code FileReplacement::Begin(const std::string& path) {
    Abandon();
    if (path.empty()) return SystemError(ENOENT);
    Target target;
    if (std::error_code e = FollowLinks(path, target)) return e;
    auto state = std::make_unique<State>();
    if (std::error_code e = state->Open(target)) return e;
    state_ = std::move(state);
    return {};
}

std::error_code FileReplacement::Write(const void* bytes, std::size_t size) {
    if (!state_ || state_->fd < 0) return SystemError(EBADF);
    return WriteAll(state_->fd, bytes, size);
}

int FileReplacement::Descriptor() const {
    return state_ ? state_->fd : -1;
}

std::error_code FileReplacement::Commit() {
    if (!state_ || state_->fd < 0) return SystemError(EBADF);
    std::unique_ptr<State> state = std::move(state_);
    if (state->kind == State::Kind::InPlace) return {};
    if (::fsync(state->fd) != 0) return LastError();
    if (currentHolder) {
        currentHolder->held_->replacements.push_back(std::move(state));
        return {};
    }
    return state->Place();
}

void FileReplacement::Abandon() {
    state_.reset();
}

std::error_code ReplaceFileWith(const std::string& path, std::string_view bytes) {
    FileReplacement replacement;
    if (std::error_code e = replacement.Begin(path)) return e;
    if (std::error_code e = replacement.Write(bytes.data(), bytes.size())) return e;
    return replacement.Commit();
}

HeldReplacements::HeldReplacements() : held_(std::make_unique<Held>()), outer_(currentHolder) {
    currentHolder = this;
}

HeldReplacements::~HeldReplacements() {
    currentHolder = outer_;
}

bool HeldReplacements::Empty() const {
    return held_->replacements.empty();
}

std::error_code HeldReplacements::Publish() {
    std::error_code first;
    for (std::unique_ptr<FileReplacement::State>& state : held_->replacements) {
        std::error_code e = state->Place();
        if (e && !first) first = e;
    }
    held_->replacements.clear();
    return first;
}

}  // namespace tunelark
