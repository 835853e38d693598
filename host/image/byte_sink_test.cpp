// Where an encoder's bytes go: the memory buffer and the staged file, written, patched after a seek back, and
// extended; the staged file put in place whole, or never when its sink is dropped.
#include "host/image/byte_sink.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/image/image_error.h"
#include "host/image/image_io.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testsupport::slurp;
using texhost::Bytes;
using texhost::ImageError;

// A fresh, empty folder for one test.
fs::path scratch(const std::string& name) { return testsupport::scratch_dir("byte_sink_test_" + name); }

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// What an encoder does: writes a header with a place-holder, the body, then goes back to patch the place-holder
// and on to the end to append. Both sinks must end with the same bytes.
void write_patched(texhost::ByteSink& sink) {
    sink.write("HEAD????", 8);
    sink.write("body", 4);
    EXPECT_EQ(sink.position(), 12u);
    sink.seek(4);
    sink.write("0012", 4);  // the place-holder
    EXPECT_EQ(sink.position(), 8u);
    sink.seek(12);
    sink.write("-tail", 5);
    EXPECT_EQ(sink.position(), 17u);
}

TEST(MemorySink, WritesPatchesAndExtends) {
    Bytes out = {'o', 'l', 'd'};
    texhost::MemorySink sink(out);
    EXPECT_TRUE(out.empty()) << "the buffer starts empty";
    write_patched(sink);
    EXPECT_EQ(text(out), "HEAD0012body-tail");
}

TEST(MemorySink, AWriteAcrossTheEndOverwritesThenAppends) {
    Bytes out;
    texhost::MemorySink sink(out);
    sink.write("abcdef", 6);
    sink.seek(4);
    sink.write("XYZW", 4);
    EXPECT_EQ(text(out), "abcdXYZW");
    EXPECT_EQ(sink.position(), 8u);
}

TEST(MemorySink, SeekPastTheEndIsRefused) {
    Bytes out;
    texhost::MemorySink sink(out);
    sink.write("abc", 3);
    EXPECT_NO_THROW(sink.seek(3));
    EXPECT_THROW(sink.seek(4), ImageError);
    EXPECT_EQ(text(out), "abc");
}

TEST(StagedSink, ThePatchedFileIsPutInPlaceWhole) {
    const fs::path dir = scratch("commit");
    const fs::path target = dir / "image.bin";
    std::ofstream(target) << "the previous file";
    texhost::StagedSink sink(target);
    write_patched(sink);
    EXPECT_EQ(slurp(target), "the previous file") << "the target waits for the commit";
    texhost::StagedFile staged = sink.release();
    texhost::commit_files({&staged});
    EXPECT_EQ(slurp(target), "HEAD0012body-tail");
    for (const auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path().filename(), "image.bin") << "left: " << e.path();
}

TEST(StagedSink, DroppedBeforeItsCommitLeavesTheTargetAndNoTemporary) {
    const fs::path dir = scratch("drop");
    const fs::path target = dir / "image.bin";
    std::ofstream(target) << "the previous file";
    {
        texhost::StagedSink sink(target);
        sink.write("half an image", 13);
    }
    EXPECT_EQ(slurp(target), "the previous file");
    for (const auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path().filename(), "image.bin") << "left: " << e.path();
}

TEST(StagedSink, SeekPastTheEndAndAMissingFolderAreOneLineErrors) {
    const fs::path dir = scratch("errors");
    texhost::StagedSink sink(dir / "image.bin");
    sink.write("abc", 3);
    try {
        sink.seek(4);
        FAIL() << "a seek past the end was taken";
    } catch (const ImageError& e) {
        EXPECT_NE(std::string(e.what()).find("image.bin"), std::string::npos) << e.what();
    }
    EXPECT_THROW(texhost::StagedSink(dir / "no-such-folder" / "image.bin"), ImageError);
}

}  // namespace
