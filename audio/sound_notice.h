// Completion notices of the sound device, and how they reach the program's main
// thread.
//
// A recording or a playback started with a notice handler ends with exactly one
// notice: Success when it reached its end point, Aborted when a stop or close cut
// it short, Superseded when a later recording or playback on the same device
// replaced it, Failure when the sound server or the device went away. The
// device never calls a handler itself: it hands a task to the notice poster
// that the program installed, and the poster runs the task on the main thread
// (the window program posts through its event loop; tests queue the tasks and
// run them from the test thread).
#pragma once

#include <functional>

namespace tunelark {

enum class SoundNotice { Success, Aborted, Superseded, Failure };

using SoundDeviceId = int;
inline constexpr SoundDeviceId kNoSoundDevice = -1;

using SoundNoticeHandler = std::function<void(SoundNotice, SoundDeviceId)>;
using NoticeTask = std::function<void()>;
// Called from the sound device's own threads and from the main thread; must run
// the task later on the main thread and must not block.
using NoticePoster = std::function<void(NoticeTask)>;

// Main thread, before opening devices. An empty poster (the start state) drops
// every notice.
void InstallNoticePoster(NoticePoster poster);

// The sound device's side: hands handler(kind, id) to the installed poster.
// Any thread except the sound callback.
void PostSoundNotice(const SoundNoticeHandler& handler, SoundNotice kind, SoundDeviceId id);

}  // namespace tunelark
