#include "audio/sound_notice.h"

#include <mutex>

namespace tunelark {
namespace {

std::mutex posterLock;
// Never destroyed: the sound device's watcher thread may still post while
// static objects are torn down at exit.
NoticePoster& Poster() {
    static auto* poster = new NoticePoster;
    return *poster;
}

}  // namespace

void InstallNoticePoster(NoticePoster poster) {
    std::lock_guard<std::mutex> lock(posterLock);
    Poster() = std::move(poster);
}

void PostSoundNotice(const SoundNoticeHandler& handler, SoundNotice kind, SoundDeviceId id) {
    if (!handler) return;
    std::lock_guard<std::mutex> lock(posterLock);
    if (!Poster()) return;
    Poster()([handler, kind, id] { handler(kind, id); });
}

}  // namespace tunelark
