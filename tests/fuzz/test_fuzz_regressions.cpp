// Every input that ever crashed a fuzz target or tripped a sanitizer, replayed through the same
// target body in every build (the sanitizer builds catch what the plain build cannot).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tests/fuzz/fuzz_targets.h"
#include "tests/support/xm_songs.h"

using namespace dravo;

namespace {

struct Target {
    const char* folder;
    std::string (*body)(const uint8_t* data, size_t size);
};

constexpr Target targets[] = {
    {"packed", fuzz_packed_stream},
    {"xm", fuzz_xm_file},
    {"codec", fuzz_codec},
    {"state", fuzz_saved_state},
};

}  // namespace

TEST(FuzzRegressions, EveryKeptInputRunsClean) {
    const std::filesystem::path root = std::filesystem::path(DRAVO_SOURCE_DIR) / "tests/fuzz/regressions";
    for (const Target& target : targets) {
        std::vector<std::filesystem::path> files;
        std::error_code absent;  // a target that never found anything has no folder
        for (const auto& entry : std::filesystem::directory_iterator(root / target.folder, absent))
            if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const std::filesystem::path& file : files) {
            SCOPED_TRACE(file.string());
            const std::vector<uint8_t> bytes = read_bytes(file.string());
            EXPECT_EQ(target.body(bytes.data(), bytes.size()), "");
        }
    }
}

// The state target seals what it changes with a copy of the library's check: where they part, it
// would fuzz nothing past the check.
TEST(FuzzRegressions, TheStateTargetSealsAsTheLibraryChecks) { EXPECT_TRUE(fuzz_state_seal_matches()); }
