// Staged files put in place: which targets are refused, how names are compared, and two commits of one set at once.
#include "host/image/file_commit.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <barrier>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using testsupport::slurp;
using texhost::FileError;
using texhost::StagedFile;

// A fresh, empty folder for one test.
fs::path scratch(const std::string& name) { return testsupport::scratch_dir("file_commit_test_" + name); }

// Names compared by the file each finally names: links followed also where they dangle, and through folders.
TEST(FileCommit, ResolvedTargetsFollowDanglingLinks) {
    const fs::path dir = scratch("resolve");
    fs::create_directories(dir / "real");
    fs::create_directory_symlink("real", dir / "alias");
    fs::create_symlink("v.png", dir / "real" / "link.png");      // dangles: v.png does not exist yet
    fs::create_symlink("real/link.png", dir / "chain.png");       // a link to that link
    EXPECT_EQ(texhost::resolved_target(dir / "real" / "link.png"), texhost::resolved_target(dir / "real" / "v.png"));
    EXPECT_EQ(texhost::resolved_target(dir / "chain.png"), texhost::resolved_target(dir / "alias" / "v.png"));
    EXPECT_NE(texhost::resolved_target(dir / "chain.png"), texhost::resolved_target(dir / "real" / "n.png"));

    fs::create_symlink("loop2", dir / "loop1");
    fs::create_symlink("loop1", dir / "loop2");
    EXPECT_THROW(texhost::resolved_target(dir / "loop1"), FileError);
}

// Only regular files are replaced: a FIFO, named or linked, is refused before anything is written and keeps its
// node; nothing is left in the folder.
TEST(FileCommit, SpecialTargetsAreRefusedAndKept) {
    const fs::path dir = scratch("special");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_symlink("pipe", dir / "pipe-link");
    for (const char* name : {"pipe", "pipe-link"}) {
        try {
            StagedFile staged(dir / name);
            ADD_FAILURE() << name << " was accepted";
        } catch (const FileError& e) {
            EXPECT_NE(std::string(e.what()).find("it is a FIFO, not a regular file"), std::string::npos) << e.what();
        }
        EXPECT_THROW(texhost::check_replaceable(dir / name), FileError);
    }
    EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
    EXPECT_NO_THROW(texhost::check_replaceable(dir / "new.png"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

// Two commits of the same value + normal pair, released at the same instant, many times over: the pair on disk
// always comes from one of them, never one file from each. No lock file or temporary is left in the folder.
TEST(FileCommit, ConcurrentCommitsOfOnePairNeverMix) {
    const fs::path dir = scratch("pair");
    const fs::path value = dir / "v.png", normal = dir / "n.png";
    constexpr int kRounds = 60;  // without the folder locks, a pair mixed within 20 rounds
    for (int round = 0; round < kRounds; ++round) {
        std::barrier start(2);
        auto commit = [&](const std::string& tag) {
            StagedFile v(value), n(normal);
            v.write(tag.data(), tag.size());
            n.write(tag.data(), tag.size());
            start.arrive_and_wait();
            texhost::commit_together({&v, &n});
        };
        const std::string a = "a" + std::to_string(round), b = "b" + std::to_string(round);
        std::thread first(commit, a), second(commit, b);
        first.join();
        second.join();
        const std::string v = slurp(value), n = slurp(normal);
        ASSERT_TRUE(v == a || v == b) << v;
        ASSERT_EQ(v, n) << "round " << round << ": a mixed pair";
    }
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"n.png", "v.png"}));
}

}  // namespace
