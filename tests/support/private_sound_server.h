// A PulseAudio server of a test's own, with a null sink and a 440 Hz sine
// source as the default source, on a socket in a scratch folder, for tests
// that take the sound away from a recording or a playback without disturbing
// the server other tests share. Point PULSE_SERVER at Address() to use it.
#pragma once

#include <string>

#include "tests/support/scratch_folder.h"

namespace tunelark::testing {

class PrivateSoundServer {
  public:
    // Starts the server and waits until it accepts clients; Running() says
    // whether it does.
    PrivateSoundServer();
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    bool Running() const { return pid_ > 0; }
    std::string Address() const { return "unix:" + Name("native"); }
    // Ends the server as a crash would.
    void Kill();
    // Stops the server without ending it, as a server that hangs would.
    void Freeze();
    // Takes every source away (the sine and the sink's monitor) as an unplugged
    // device would go; true when pactl unloaded them.
    bool UnloadInput();

  private:
    std::string Name(const char* name) const { return (folder_ / name).string(); }

    ScratchFolder folder_;
    int pid_ = -1;
};

}  // namespace tunelark::testing
