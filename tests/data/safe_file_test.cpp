#include "data/safe_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "file_helpers.h"
#include "support/test_support.h"

namespace {

using Velmora::FileWriteError;
using Velmora::WriteFileSafely;
using Velmora::WriteTextFileSafely;

class SafeFileTest : public TempDirTest {};

// A file-size limit fails writes part-way, as a full disk would; it holds for root too.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : oldHandler_(::signal(SIGXFSZ, SIG_IGN)) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        struct rlimit small = old_;
        small.rlim_cur = bytes;
        active_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, oldHandler_);
    }
    bool Active() const { return active_; }

private:
    struct rlimit old_ {};
    sighandler_t oldHandler_;
    bool active_ = false;
};

TEST_F(SafeFileTest, CreatesANewFileAndLeavesNothingElse) {
    WriteTextFileSafely(File("t.txt"), "one\ntwo\n");
    EXPECT_EQ(ReadWholeFile(File("t.txt")), "one\ntwo\n");
    EXPECT_EQ(FolderEntries(DirPath()), std::set<std::string>{"t.txt"});
}

TEST_F(SafeFileTest, ReplacesTheOldFileAsAWholeAndKeepsItsMode) {
    WriteWholeFile(File("t.txt"), "a much longer previous content\n");
    ::chmod(File("t.txt").c_str(), 0640);
    WriteTextFileSafely(File("t.txt"), "new\n");
    EXPECT_EQ(ReadWholeFile(File("t.txt")), "new\n");
    struct stat st {};
    ASSERT_EQ(::stat(File("t.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(FolderEntries(DirPath()), std::set<std::string>{"t.txt"});
}

TEST_F(SafeFileTest, NewFileGetsTheUsualMode) {
    const mode_t mask = ::umask(022);
    WriteTextFileSafely(File("n.txt"), "x");
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(File("n.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(SafeFileTest, WriterFailureKeepsTheOldFileAndRemovesTheTemporary) {
    WriteWholeFile(File("t.txt"), "good\n");
    std::string tempPath;
    EXPECT_THROW(WriteFileSafely(File("t.txt"),
                                 [&](const std::string& temp) {
                                     tempPath = temp;
                                     WriteWholeFile(temp, "half");
                                     throw std::runtime_error("writer failed");
                                 }),
                 std::runtime_error);
    EXPECT_EQ(ReadWholeFile(File("t.txt")), "good\n");
    EXPECT_EQ(FolderEntries(DirPath()), std::set<std::string>{"t.txt"});
    // The temporary lived beside the target and kept its ending.
    EXPECT_EQ(std::filesystem::path(tempPath).parent_path(), DirPath());
    EXPECT_TRUE(tempPath.ends_with("t.txt"));
}

TEST_F(SafeFileTest, FileSizeLimitMidwayKeepsTheOldFile) {
    WriteWholeFile(File("t.txt"), "good\n");
    bool threw = false;
    {
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.Active());
        try {
            WriteTextFileSafely(File("t.txt"), std::string(100000, 'x'));
        } catch (const FileWriteError& e) {
            threw = true;
            EXPECT_NE(std::string(e.what()).find(File("t.txt")), std::string::npos) << e.what();
        }
    }
    EXPECT_TRUE(threw);
    EXPECT_EQ(ReadWholeFile(File("t.txt")), "good\n");
    EXPECT_EQ(FolderEntries(DirPath()), std::set<std::string>{"t.txt"});
}

TEST_F(SafeFileTest, LibraryWriteErrorsNameTheTargetNotTheTemporary) {
    std::string message;
    {
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.Active());
        try {
            Velmora::SaveImageSafely(File("seg_a.tif"), tesk::Image3d<unsigned short>(200, 200, 1));
        } catch (const tesk::LibException& e) {
            message = e.what();
        }
    }
    EXPECT_NE(message.find("'" + File("seg_a.tif") + "'"), std::string::npos) << message;
    EXPECT_EQ(message.find(".~"), std::string::npos) << message;
    EXPECT_TRUE(FolderEntries(DirPath()).empty());
}

TEST_F(SafeFileTest, MissingFolderIsAWriteError) {
    EXPECT_THROW(WriteTextFileSafely(File("no/such/folder/t.txt"), "x"), FileWriteError);
}

TEST_F(SafeFileTest, UnwritableFolderIsAWriteErrorAndKeepsTheOldFile) {
    std::filesystem::create_directory(DirPath() / "ro");
    const std::string target = (DirPath() / "ro" / "t.txt").string();
    WriteWholeFile(target, "good\n");
    MakeReadOnlyFolder(DirPath(), DirPath() / "ro");
    EXPECT_TRUE_UNPRIVILEGED([&] {
        try {
            WriteTextFileSafely(target, "new\n");
        } catch (const FileWriteError&) {
            return true;
        }
        return false;
    }());
    EXPECT_EQ(ReadWholeFile(target), "good\n");
    EXPECT_EQ(FolderEntries(DirPath() / "ro"), std::set<std::string>{"t.txt"});
    ::chmod((DirPath() / "ro").c_str(), 0755);
}

}  // namespace
