// The measuring kernel a user forces with TUNELARK_KERNEL: every kernel the
// machine runs writes the portable kernel's MIDI file, byte for byte, and a
// kernel that cannot be had is said in one line, then the best one measures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tunelark
