// libsndfile, loaded the first time a sound of another format is read rather
// than when the program starts: a conversion of a WAV file never pays for
// loading it and the libraries of its codecs (about half a millisecond of
// every start). Any thread.
#pragma once

#include <sndfile.h>

#include <string>

namespace tunelark {

struct SndfileLibrary {
    decltype(&sf_open_virtual) openVirtual = nullptr;
    decltype(&sf_close) close = nullptr;
    decltype(&sf_readf_float) readFrames = nullptr;
    decltype(&sf_seek) seek = nullptr;
    decltype(&sf_error) error = nullptr;
    decltype(&sf_strerror) errorText = nullptr;
};

// The library's functions; nullptr when it cannot be loaded, whyNot then
// holding the system's reason.
const SndfileLibrary* LoadSndfile(std::string& whyNot);

}  // namespace tunelark
