/*
 * Opens libsndfile at run time and resolves its functions by name into one table shared by every
 * caller; the single attempt's outcome, even a failure, is kept.
 */
#include "engine/sound_files/sndfile_library.h"

#include <dlfcn.h>

namespace tunelark {
namespace {

// The name the library has gone by since version 1.0 (its soname).
constexpr char kLibraryName[] = "libsndfile.so.1";

struct Loaded {
    SndfileLibrary functions;
    std::string whyNot;
    bool ok = false;
};

template <class Function>
bool Find(void* library, const char* name, Function& out) {
    out = reinterpret_cast<Function>(::dlsym(library, name));
    return out != nullptr;
}

Loaded Load() {
    Loaded loaded;
    void* library = ::dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // dlerror clears its message once read, so one call's result is kept; it may be null,
        // which std::string cannot take.
        const char* error = ::dlerror();
        loaded.whyNot = error ? error : kLibraryName;
        return loaded;
    }
    SndfileLibrary& f = loaded.functions;
    // Stops at the first missing name, leaving later pointers null, so the table is handed out
    // only when ok.
    loaded.ok = Find(library, "sf_open_virtual", f.openVirtual) &&
                Find(library, "sf_close", f.close) &&
                Find(library, "sf_readf_float", f.readFrames) && Find(library, "sf_seek", f.seek) &&
                Find(library, "sf_error", f.error) && Find(library, "sf_strerror", f.errorText);
    if (!loaded.ok) loaded.whyNot = std::string(kLibraryName) + " lacks a function it should have";
    return loaded;
}

}  // namespace

const SndfileLibrary* LoadSndfile(std::string& whyNot) {
    // Simultaneous first callers wait for one Load; the library is never closed, so the pointers
    // stay valid.
    static const Loaded loaded = Load();
    whyNot = loaded.whyNot;
    return loaded.ok ? &loaded.functions : nullptr;
}

}  // namespace tunelark
