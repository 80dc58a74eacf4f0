/*
 * Runs pulseaudio as a child process on a configuration written into the scratch folder, and takes
 * it or its sources away on request. The constructor returns once the socket accepts a connection
 * or the server has been given up. The child's pid is the state the methods share: it is positive
 * while there is a server to signal, and -1 before a start and after Kill().
 */
#include "tests/support/private_sound_server.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace tunelark::testing {
namespace {

// Tells by a connection, closed again at once, whether a server is listening; the socket file's
// existence alone would not show that.
bool Accepts(const std::string& socketPath) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // copy() adds no terminator; the zeroed address and the byte held back provide it.
    socketPath.copy(addr.sun_path, sizeof(addr.sun_path) - 1);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    close(fd);
    return ok;
}

}  // namespace

PrivateSoundServer::PrivateSoundServer() {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the server reads it.
    std::ofstream(Name("default.pa"))
        << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << Name("native")
        << "\nload-module module-null-sink sink_name=private_null\n"
        << "load-module module-sine-source source_name=private_sine frequency=440\n"
        << "set-default-sink private_null\nset-default-source private_sine\n";
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        // Inherited settings could lead to the shared server or its files; private ones are added
        // below.
        if (entry.rfind("PULSE_", 0) != 0 && entry.rfind("XDG_RUNTIME_DIR=", 0) != 0) {
            env.push_back(entry);
        }
    }
    std::filesystem::create_directories(Name("runtime"));
    std::filesystem::create_directories(Name("state"));
    env.push_back("PULSE_RUNTIME_PATH=" + Name("runtime"));
    env.push_back("PULSE_STATE_PATH=" + Name("state"));
    env.push_back("PULSE_COOKIE=" + Name("cookie"));
    env.push_back("XDG_RUNTIME_DIR=" + Name("runtime"));
    // Without daemonizing, the spawned pid remains the server's own, which Kill() and Freeze()
    // rely on. "-n" skips the default script, so only the modules written above are loaded.
    std::vector<std::string> args = {"pulseaudio",
                                     "--daemonize=no",
                                     "--exit-idle-time=-1",
                                     "--disallow-exit",
                                     "-n",
                                     "-F",
                                     Name("default.pa"),
                                     "--log-target=file:" + Name("log")};
    // These arrays point into the strings of args and env, which must not change until the spawn.
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "pulseaudio", nullptr, nullptr, argv.data(), envp.data()) != 0) return;
    pid_ = pid;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Accepts(Name("native")) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The wait may have ended at its ten-second limit; Kill() then makes Running() false.
    if (!Accepts(Name("native"))) Kill();
}

PrivateSoundServer::~PrivateSoundServer() {
    Kill();
}

void PrivateSoundServer::Freeze() {
    // A stopped process keeps its sockets open, so clients see silence and no disconnect. SIGKILL
    // still ends it later.
    if (pid_ > 0) kill(pid_, SIGSTOP);
}

void PrivateSoundServer::Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    // Reaps the child; forgetting the pid then keeps a second call, such as the destructor's, from
    // signalling a reused number.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

namespace {

bool UnloadModule(const std::string& server, std::string module) {
    std::vector<std::string> args = {"pactl", "-s", server, "unload-module", std::move(module)};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "pactl", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// The server would move a recording to another source, such as the null sink's
// monitor; with none left, it ends the recording.
bool PrivateSoundServer::UnloadInput() {
    // The sink goes first and takes its monitor along, which leaves the sine as the last source.
    // If the first unload fails, the second is not tried.
    return UnloadModule(Address(), "module-null-sink") &&
           UnloadModule(Address(), "module-sine-source");
}

}  // namespace tunelark::testing
