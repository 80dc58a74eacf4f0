// The measuring kernel a user forces with TUNELARK_KERNEL: every kernel the
// machine runs writes the portable kernel's MIDI file, byte for byte, and a
// kernel that cannot be had is said in one line, then the best one measures.
// The CPUs the converter is given (taskset) change nothing in its files either.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sched.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/measure/dft_kernel.h"
#include "support/child_process.h"
#include "support/scoped_env.h"
#include "support/scratch_folder.h"
#include "support/wav_fixture.h"

namespace tunelark {
namespace {

using testing::ChildResult;
using ::testing::HasSubstr;

const std::string kConverter = TUNELARK_BINARY_DIR "/cli/tunelark-convert";

class KernelChoiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // 44.1 kHz: windows of 11025 samples, across many tiles of every kernel.
        std::vector<testing::Tone> tones;
        for (int i = 0; i < 12; ++i)
            tones.push_back({40 + 3 * i, static_cast<std::uint64_t>(11025 + 977 * i)});
        testing::WriteFileBytes(Wav(), testing::WavBytes(testing::Melody(tones, 44100), 44100));
    }
    std::string Wav() const { return (dir / "in.wav").string(); }
    // The MIDI file the kernel writes; the run's standard error in err.
    std::string Convert(const std::string& kernel, const std::string& analysis,
                        std::string* err = nullptr) const {
        testing::ScopedEnv env("TUNELARK_KERNEL", kernel);
        const std::string out = (dir / (kernel + "." + analysis + ".mid")).string();
        const ChildResult r =
            testing::RunChild({kConverter, "--analysis", analysis, Wav(), out}, logs.Path());
        EXPECT_EQ(r.exitStatus, 0) << kernel << " " << analysis << ": " << r.err;
        if (err) *err = r.err;
        return testing::ReadFileBytes(out);
    }

    testing::ScratchFolder dir, logs;
};

TEST_F(KernelChoiceTest, EveryKernelWritesThePortableKernelsFile) {
    for (const std::string analysis : {"classic", "refined"}) {
        const std::string portable = Convert("portable", analysis);
        ASSERT_FALSE(portable.empty());
        for (const KernelKind kind : {KernelKind::Avx2, KernelKind::Avx512}) {
            if (!MachineRuns(kind)) continue;
            std::string err;
            EXPECT_EQ(Convert(KernelName(kind), analysis, &err), portable)
                << KernelName(kind) << ", " << analysis;
            EXPECT_EQ(err, "");
        }
    }
}

TEST_F(KernelChoiceTest, AKernelThatCannotBeHadIsSaidAndTheBestOneMeasures) {
    const std::string portable = Convert("portable", "classic");
    std::vector<std::string> refused = {"avx1024"};
    for (const KernelKind kind : {KernelKind::Avx2, KernelKind::Avx512}) {
        if (!MachineRuns(kind)) refused.push_back(KernelName(kind));
    }
    for (const std::string& kernel : refused) {
        std::string err;
        EXPECT_EQ(Convert(kernel, "classic", &err), portable) << kernel;
        EXPECT_THAT(err, HasSubstr("TUNELARK_KERNEL=" + kernel));
        EXPECT_THAT(err, HasSubstr(std::string("measuring with the ") + KernelName(BestKernel()) +
                                   " kernel instead"));
        EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
    }
}

// The first CPU this process may run on, as taskset names it.
std::string FirstAllowedCpu() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &set)) return std::to_string(cpu);
        }
    }
    return "0";
}

TEST_F(KernelChoiceTest, ABatchOnOneCpuWritesTheSameFiles) {
    if (!std::filesystem::exists("/usr/bin/taskset")) GTEST_SKIP() << "no taskset";
    // Files of two rates, so the batch shares one shape's tables and builds another's.
    std::vector<std::string> inputs;
    for (const std::uint32_t rate : {44100u, 11025u, 44100u}) {
        std::vector<testing::Tone> tones = {{45, rate / 2}, {57, rate}, {64, rate / 3}};
        const std::string path = (dir / ("in" + std::to_string(inputs.size()) + ".wav")).string();
        testing::WriteFileBytes(path, testing::WavBytes(testing::Melody(tones, rate), rate));
        inputs.push_back(path);
    }
    const auto batch = [&](const std::vector<std::string>& prefix, const std::string& out) {
        std::vector<std::string> args = prefix;
        args.insert(args.end(), {kConverter, "--out-dir", (dir / out).string()});
        args.insert(args.end(), inputs.begin(), inputs.end());
        const ChildResult r = testing::RunChild(args, logs.Path());
        EXPECT_EQ(r.exitStatus, 0) << r.err;
    };
    batch({}, "all");
    batch({"/usr/bin/taskset", "-c", FirstAllowedCpu()}, "one");
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::string name = "in" + std::to_string(i) + ".mid";
        const std::string alone = testing::ReadFileBytes(dir / "all" / name);
        EXPECT_FALSE(alone.empty()) << name;
        EXPECT_EQ(testing::ReadFileBytes(dir / "one" / name), alone) << name;
    }
}

}  // namespace
}  // namespace tunelark
