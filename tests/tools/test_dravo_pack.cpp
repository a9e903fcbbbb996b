// The dravo-pack program as a user runs it: packing, checking and unpacking, and failures that leave
// no file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "authoring/xm.h"
#include "tests/support/xm_songs.h"

using namespace dravo;

namespace {

// status is the program's exit code, or -1 when it did not exit normally. out and err hold the
// captured text.
struct ToolRun {
    int status;
    std::string out, err;
};

class PackTool : public ::testing::Test {
protected:
    // Each test gets its own temporary folder named from the process id and the test name, holding
    // song.xm written from small_xm_song.
    void SetUp() override {
        tool_ = std::filesystem::path(DRAVO_BINARY_DIR) / "dravo-pack";
        // A missing binary skips the test instead of failing it.
        if (!std::filesystem::exists(tool_)) GTEST_SKIP() << "dravo-pack is not built";
        dir_ = std::filesystem::temp_directory_path() /
               ("dravo-pack-test-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removing first clears anything left by an earlier run with the same process id and test
        // name.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(xm_write(small_xm_song(), &bytes, &error)) << error;
        write(path("song.xm"), bytes);
    }
    void TearDown() override {
        // dir_ stays empty when SetUp skipped before setting it, and then nothing is removed.
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    static void write(const std::string& file, const std::vector<uint8_t>& bytes) {
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ToolRun run(const std::string& arguments) const {
        const std::string out = path("stdout.txt"), err = path("stderr.txt");
        // The command goes through the shell exactly as written, so a space in any path splits it
        // into separate arguments. Output is redirected into the test folder.
        const int status = std::system((tool_.string() + " " + arguments + " >" + out + " 2>" + err).c_str());
        const auto text = [](const std::string& file) {
            const std::vector<uint8_t> b = read_bytes(file);
            return std::string(b.begin(), b.end());
        };
        // WEXITSTATUS only holds for a normal exit. A run killed by a signal reports -1.
        return ToolRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, text(out), text(err)};
    }
    // Files in the folder other than the captured output: what a failed command left behind.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
            const std::string name = entry.path().filename().string();
            // The captured output is excluded, so that the listing shows only files the tool made
            // or left.
            if (name != "stdout.txt" && name != "stderr.txt") names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    std::filesystem::path tool_, dir_;
};

}  // namespace

TEST_F(PackTool, PacksChecksAndUnpacks) {
    // With dravo's own behaviour, the one difference the small song has (a sample panned off
    // centre), then the sample table; FT2's, the default, plays it as a tracker does.
    ToolRun r = run("pack " + path("song.xm") + " " + path("ft2.pack") + " --codec alaw");
    ASSERT_EQ(r.status, 0) << r.err;
    // The default behaviour must pack the small song without any warning.
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    r = run("pack " + path("song.xm") + " " + path("song.pack") +
            " --behaviour dravo --codec=alaw --instrument-codec 1=ima-adpcm --crossfade 25 --gain 2");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: plays differently: panning is mirrored"), std::string::npos) << r.err;
    // The first and last "warning" are at the same place, so the dravo pack warns exactly once.
    EXPECT_EQ(r.err.find("warning"), r.err.rfind("warning")) << r.err;
    // instrument 1's two samples; instrument 3's empty one has no row
    EXPECT_NE(r.err.find("         1       0  ima-adpcm        512  "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\ntotal  "), std::string::npos) << r.err;
    r = run("check " + path("ft2.pack"));
    ASSERT_EQ(r.status, 0) << r.err;
    // The FT2 pack carries a behaviour mark, while the dravo pack reports none.
    EXPECT_NE(r.out.find("behaviour ft2 (mark version 1): as FastTracker 2 plays it, linear frequency table"),
              std::string::npos)
        << r.out;
    r = run("check " + path("song.pack"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("behaviour dravo (no mark)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("         1       0  ima-adpcm        512        -\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("warning: plays differently: panning is mirrored"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("channels 2, patterns 3, orders 3 (restart at 1), instruments 3"), std::string::npos)
        << r.out;
    EXPECT_NE(
        r.out.find(
            "sample 0: ima-adpcm, 1010 samples from 512 bytes, forward loop 200..700, gain 2, cross-fade 25%"),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("instrument 2: 0 samples"), std::string::npos) << r.out;
    r = run("unpack " + path("song.pack") + " " + path("back.xm"));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint8_t> back = read_bytes(path("back.xm"));
    XmSong xm;
    std::string error;
    ASSERT_TRUE(xm_read(back.data(), back.size(), &xm, &error)) << error;
    // Unpacking records the pack settings in the sample's name: the codec, gain 2 and cross-fade
    // 25.
    EXPECT_EQ(xm.instruments[0].samples[0].name, "ima-adpcm/g2/x25");
    EXPECT_EQ(run("--help").status, 0);
    // Exactly these four files remain, with no temporary file left by any command.
    EXPECT_EQ(files(), (std::vector<std::string>{"back.xm", "ft2.pack", "song.pack", "song.xm"}));
}

TEST_F(PackTool, FailuresLeaveNoFileBehind) {
    const std::vector<uint8_t> xm = read_bytes(path("song.xm"));
    // Cutting the last byte makes the XM header run past the end of the file.
    write(path("broken.xm"), std::vector<uint8_t>(xm.begin(), xm.end() - 1));
    // These four bytes are not a readable song header, so both unpack and check fail at byte 0.
    write(path("broken.pack"), {11, 0, 0, 0});
    // A FIFO and a dangling symbolic link serve as targets that are not regular files.
    mkfifo(path("fifo").c_str(), 0600);
    std::filesystem::create_symlink("nothing", path("dangling.pack"));
    const struct {
        std::string arguments;
        int status;
        std::string message;
    } cases[] = {
        {"", 2, "usage:"},
        {"pack " + path("broken.xm") + " " + path("out.pack"), 1, "header runs past the end of the file"},
        {"pack " + path("song.xm") + " " + path("out.pack") + " --codec truespeech", 1, "TrueSpeech"},
        {"pack " + path("song.xm") + " " + path("out.pack") + " --codec opus", 2, "unknown codec \"opus\""},
        {"pack " + path("song.xm") + " " + path("out.pack") + " --crossfade 101", 2, "--crossfade"},
        {"pack " + path("song.xm") + " " + path("out.pack") + " --codec auto --min-snr loud", 2, "--min-snr"},
        {"pack " + path("song.xm") + " " + path("song.xm"), 1, "is the input file"},
        {"pack " + path("song.xm") + " " + path("missing/out.pack"), 1, "cannot create"},
        {"unpack " + path("broken.pack") + " " + path("out.xm"), 1, "byte 0: song header"},
        {"check " + path("broken.pack"), 1, "byte 0: song header"},
        {"check " + path("absent.pack"), 1, "absent.pack"},
        {"check " + dir_.string(), 1, "is a directory, not a file"},
        {"check " + path("fifo"), 1, "fifo: is not a regular file"},
        {"check /dev/zero", 1, "/dev/zero: is not a regular file"},
        {"pack " + path("song.xm") + " /dev/null", 1, "/dev/null: exists and is not a regular file"},
        {"pack " + path("song.xm") + " " + path("fifo"), 1, "fifo: exists and is not a regular file"},
        {"pack " + path("song.xm") + " " + dir_.string(), 1, "is a directory"},
        {"pack " + path("song.xm") + " " + path("dangling.pack"), 1, "is a symbolic link to nothing"},
        {"pack", 2, "pack takes INPUT.xm and OUTPUT.pack"},
        {"repack", 2, "unknown command"},
    };
    // Each case must give its status and print its message on standard error.
    for (const auto& c : cases) {
        const ToolRun r = run(c.arguments);
        EXPECT_EQ(r.status, c.status) << c.arguments;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << ": " << r.err;
    }
    // song.xm must be unchanged even though one case names it as the output.
    EXPECT_EQ(read_bytes(path("song.xm")), xm);
    // No out.pack or out.xm may exist, and the fifo and link are left as they were.
    EXPECT_EQ(files(),
              (std::vector<std::string>{"broken.pack", "broken.xm", "dangling.pack", "fifo", "song.xm"}));
}

TEST_F(PackTool, WritesThroughALinkToARegularFile) {
    // The first pack creates the regular file that the link below points to.
    ASSERT_EQ(run("pack " + path("song.xm") + " " + path("song.pack") + " --codec alaw").status, 0);
    std::filesystem::create_symlink("song.pack", path("link.pack"));
    const ToolRun r = run("pack " + path("song.xm") + " " + path("link.pack") + " --codec mulaw");
    ASSERT_EQ(r.status, 0) << r.err;
    // Packing through the link keeps it a link and rewrites its target, which check then shows as
    // mulaw.
    EXPECT_TRUE(std::filesystem::is_symlink(path("link.pack")));
    EXPECT_NE(run("check " + path("song.pack")).out.find("mulaw"), std::string::npos);
    EXPECT_EQ(files(), (std::vector<std::string>{"link.pack", "song.pack", "song.xm"}));
}
