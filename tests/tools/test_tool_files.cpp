// The tools' file handling: what is read and refused, and outputs that take their place only
// when complete, with O_TMPFILE and with the named temporary file used where it is missing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/xm_songs.h"
#include "tools/common/tool_files.h"

using namespace dravo;

namespace {

// Runs every test twice, once with O_TMPFILE output and once with named temporaries, each time in
// a fresh directory that only that run uses.
class ToolFiles : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // The global switch is set before any output begins; TearDown sets it back to true so a
        // Named run does not carry its setting into later tests.
        tool_output_use_tmpfile = GetParam();
        // The process id and the parameter go into the name so concurrent test processes and the
        // two instantiations never share a directory; remove_all first clears whatever an earlier
        // run with the same id left.
        dir_ = std::filesystem::temp_directory_path() /
               ("dravo-tool-files-" + std::to_string(getpid()) + "-" + (GetParam() ? "tmpfile" : "named"));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        tool_output_use_tmpfile = true;
        std::filesystem::remove_all(dir_);
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // Names are sorted so tests can compare against a fixed vector regardless of directory
    // iteration order.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    static void put(const std::string& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
    }
    static std::string get(const std::string& file) {
        const std::vector<uint8_t> b = read_bytes(file);
        return std::string(b.begin(), b.end());
    }
    std::filesystem::path dir_;
};

INSTANTIATE_TEST_SUITE_P(Temporaries, ToolFiles, ::testing::Values(true, false),
                         [](const auto& test) { return test.param ? "Tmpfile" : "Named"; });

}  // namespace

// The limit is inclusive: the 10-byte file reads with a limit of 10 and is refused at 9.
TEST_P(ToolFiles, ReadsOnlyWholeRegularFilesWithinTheLimit) {
    put(path("song"), "0123456789");
    mkfifo(path("fifo").c_str(), 0600);  // no writer: opening it must not wait for one
    const struct {
        std::string file;
        uint64_t limit;
        std::string error;  // "" when it reads
    } cases[] = {
        {path("song"), 10, ""},
        {path("song"), 9, "is 10 bytes, more than a song file can hold (9)"},
        {path("absent"), 10, "No such file or directory"},
        {dir_.string(), 10, "is a directory, not a file"},
        {path("fifo"), 10, "is not a regular file"},
        {"/dev/zero", 10, "is not a regular file"},
        // a regular file whose size says 0 but that reads on: refused, never cut at either length
        {"/proc/self/status", 10, "changed size while it was read"},
    };
    for (const auto& c : cases) {
        // The vector starts non-empty so the cases prove that a failed read empties it and a
        // successful one replaces its contents rather than appending.
        std::vector<uint8_t> bytes{1, 2, 3};
        std::string error;
        EXPECT_EQ(tool_read_file(c.file, c.limit, &bytes, &error), c.error.empty()) << c.file;
        if (c.error.empty()) {
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123456789");
        } else {
            EXPECT_TRUE(bytes.empty()) << c.file;
            // Every error message begins with the file's own name and ": ".
            EXPECT_EQ(error.rfind(c.file + ": ", 0), 0u) << error;
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
}

TEST_P(ToolFiles, OutputsAppearOnlyWhenCommitted) {
    put(path("kept"), "old");
    chmod(path("kept").c_str(), 0640);
    ToolOutput output;
    std::string error;
    ASSERT_TRUE(tool_output_begin(&output, path("kept"), &error)) << error;
    tool_output_write(&output, "new ", 4);
    const std::string large(1 << 20, 'x');  // past the buffer: written straight through
    tool_output_write(&output, large.data(), large.size());
    // Before the commit the old content is still in place, even after more than a megabyte has
    // been written.
    EXPECT_EQ(get(path("kept")), "old");
    ASSERT_TRUE(tool_output_commit(&output, &error)) << error;
    EXPECT_EQ(get(path("kept")), "new " + large);
    struct stat info {};
    ASSERT_EQ(stat(path("kept").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);  // the replaced file's permissions

    ASSERT_TRUE(tool_output_begin(&output, path("dropped"), &error)) << error;
    tool_output_write(&output, "x", 1);
    // Finishing does not publish the file; the abandon that follows discards it, and a second
    // abandon on the same output must do no harm.
    ASSERT_TRUE(tool_output_finish(&output, &error)) << error;
    tool_output_abandon(&output);
    tool_output_abandon(&output);
    // Neither "dropped" nor any temporary of either output is left in the directory.
    EXPECT_EQ(files(), std::vector<std::string>{"kept"});
}

TEST_P(ToolFiles, RefusesToReplaceWhatIsNotARegularFile) {
    put(path("target"), "old");
    // The link's target is relative, so it resolves inside the test directory.
    std::filesystem::create_symlink("target", path("link"));
    std::filesystem::create_symlink("nothing", path("dangling"));
    std::filesystem::create_directory(path("folder"));
    mkfifo(path("fifo").c_str(), 0600);
    const struct {
        std::string file;
        std::string error;
    } cases[] = {
        {"/dev/null", "exists and is not a regular file"},
        {path("fifo"), "exists and is not a regular file"},
        {path("folder"), "is a directory"},
        {path("dangling"), "is a symbolic link to nothing"},
        {path("missing/out"), "cannot create a temporary file beside it"},
    };
    // Each case must fail at tool_output_begin, before any byte is written.
    for (const auto& c : cases) {
        ToolOutput output;
        std::string error;
        EXPECT_FALSE(tool_output_begin(&output, c.file, &error)) << c.file;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    // a link to a regular file is written through: the link stays, the file it names changes
    ToolOutput output;
    std::string error;
    ASSERT_TRUE(tool_output_begin(&output, path("link"), &error)) << error;
    tool_output_write(&output, "new", 3);
    ASSERT_TRUE(tool_output_commit(&output, &error)) << error;
    EXPECT_TRUE(std::filesystem::is_symlink(path("link")));
    EXPECT_EQ(get(path("target")), "new");
    // No temporary is left over, and the FIFO, folder and dangling link are untouched.
    EXPECT_EQ(files(), (std::vector<std::string>{"dangling", "fifo", "folder", "link", "target"}));
}

// A writer killed before its commit: nothing at all with O_TMPFILE; else a temporary file that
// the next output of that name removes, leaving those of live writers and other names alone.
TEST_P(ToolFiles, AKilledWriteLeavesNothingOnceTheNextRunIsDone) {
    // The child exits with _exit, running no destructors and neither committing nor abandoning, so
    // whatever temporary it made stays exactly as it was.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ToolOutput output;
        std::string error;
        if (!tool_output_begin(&output, path("out"), &error)) _exit(1);
        const std::string partial(1 << 20, 'p');
        tool_output_write(&output, partial.data(), partial.size());
        _exit(0);  // as if killed mid-write
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The pid in this name is the test process's parent, which is still running, so the name looks
    // like the temporary of a live writer and must survive the run below.
    const std::string live = "out.dravo-" + std::to_string(getppid()) + ".abcdef";
    put(path(live), "another run's");
    put(path("other.dravo-999999999.abcdef"), "another name's");
    // With O_TMPFILE the dead child left nothing, so only the two planted files are present; in
    // named mode the child's own temporary makes three.
    EXPECT_EQ(files().size(), GetParam() ? 2u : 3u);

    ToolOutput output;
    std::string error;
    // Beginning a new output named "out" is what removes the dead child's temporary for that name.
    ASSERT_TRUE(tool_output_begin(&output, path("out"), &error)) << error;
    tool_output_write(&output, "whole", 5);
    ASSERT_TRUE(tool_output_commit(&output, &error)) << error;
    EXPECT_EQ(get(path("out")), "whole");
    // Only the dead writer's temporary is gone; the live writer's file and the one for another
    // name remain.
    EXPECT_EQ(files(), (std::vector<std::string>{"other.dravo-999999999.abcdef", "out", live}));
}
