/*
 * Drives OutputFile through open, write, and then commit or abandon on real files, links, pipes
 * and devices. The checks look at the folder from outside: which names exist and which bytes the
 * target holds. For a regular target the new bytes show up with the commit and vanish without it,
 * while a device or pipe takes them directly. A refused open or a failed write leaves its cause in
 * reason(), which is compared word for word.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "image/output_file.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_folder.h"

namespace levelray {

namespace fs = std::filesystem;

namespace {

// The temporary stream dies at the end of the statement, so the file is flushed and closed before
// the caller goes on to chmod or read it.
void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

}  // namespace

TEST(OutputFile, TargetIsReplacedOnlyByTheWholeFile) {
    const TempFolder folder("levelray_output_commit");
    const std::string target = folder / "picture.tga";
    writeText(target, "old picture");
    // With the common umask 022 a new file would get 0644, so finding 0640 at the end shows that
    // the commit carried the old file's mode over.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);

    OutputFile out;
    ASSERT_TRUE(out.open(target)) << out.reason();
    ASSERT_TRUE(out.write("new ", 4));
    ASSERT_EQ(std::fputs("picture", out.stream()), 1);
    // Until the commit the target holds its old bytes; the new ones wait
    // beside it.
    EXPECT_EQ(readText(target), "old picture");
    EXPECT_EQ(folder.names().size(), 2u);
    ASSERT_TRUE(out.commit()) << out.reason();
    EXPECT_EQ(readText(target), "new picture");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"picture.tga"});
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(OutputFile, AbandonedOutputLeavesNoTrace) {
    const TempFolder folder("levelray_output_abandon");
    const std::string existing = folder / "old.tga";
    writeText(existing, "old picture");
    for (const std::string& target : {existing, folder / "new.tga"}) {
        SCOPED_TRACE(target);
        {
            // The inner block destroys the output before the folder is listed, which the second
            // pass needs because only the destructor abandons there.
            OutputFile out;
            ASSERT_TRUE(out.open(target)) << out.reason();
            ASSERT_TRUE(out.write("partial", 7));
            if (target == existing) out.abandon();  // the other is abandoned by its destructor
        }
        EXPECT_EQ(folder.names(), std::vector<std::string>{"old.tga"});
        EXPECT_EQ(readText(existing), "old picture");
    }
}

TEST(OutputFile, ThroughASymlinkTheFileItNamesIsReplaced) {
    const TempFolder folder("levelray_output_symlink");
    const std::string real = folder / "real.tga";
    const std::string link = folder / "link.tga";
    writeText(real, "old");
    // The link text is relative, so it must be resolved against the link's own folder and not the
    // working directory.
    fs::create_symlink("real.tga", link);
    OutputFile out;
    ASSERT_TRUE(out.open(link)) << out.reason();
    ASSERT_TRUE(out.write("new", 3));
    ASSERT_TRUE(out.commit()) << out.reason();
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readText(real), "new");
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"link.tga", "real.tga"}));

    // A link to a file not there yet, through a second link.
    fs::create_directories(folder.path / "sub");
    // twice.tga leads to ahead.tga and that to sub/later.tga, which does not exist yet, so the
    // commit has to create it inside sub.
    fs::create_symlink("sub/later.tga", folder / "ahead.tga");
    fs::create_symlink("ahead.tga", folder / "twice.tga");
    OutputFile ahead;
    ASSERT_TRUE(ahead.open(folder / "twice.tga")) << ahead.reason();
    ASSERT_TRUE(ahead.write("later", 5));
    ASSERT_TRUE(ahead.commit()) << ahead.reason();
    EXPECT_TRUE(fs::is_symlink(folder / "twice.tga"));
    EXPECT_TRUE(fs::is_symlink(folder / "ahead.tga"));
    EXPECT_EQ(readText(folder / "sub/later.tga"), "later");
}

TEST(OutputFile, AnotherUsersLinkInASharedFolderIsNotFollowed) {
    // Links of another owner can only be made as root.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link another owner";
    const uid_t other = 54321;
    const TempFolder folder("levelray_output_sticky");
    const std::string victim = folder / "victim.txt";
    // A link is refused when three things hold together: its folder is sticky, the folder is
    // world-writable, and the link's owner is neither the running user nor the folder's owner. The
    // first row meets all three, with mode 01777, folder owner 0, link owner 54321 and running
    // user 0; each later row breaks exactly one of them.
    struct Case {
        const char* what;
        mode_t folderMode;
        uid_t folderOwner;
        uid_t linkOwner;
        bool followed;
    };
    const std::vector<Case> cases = {
        {"another user's link in a sticky world-writable folder", 01777, 0, other, false},
        {"the folder owner's link", 01777, other, other, true},
        {"the running user's link", 01777, other, 0, true},
        {"a sticky folder that is not world-writable", 01775, 0, other, true},
        {"a world-writable folder that is not sticky", 0777, 0, other, true},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        // Restored each round, since a followed link leaves "picture" in it.
        writeText(victim, "victim");
        const std::string shared = folder / ("shared" + std::to_string(i));
        fs::create_directories(shared);
        const std::string link = shared + "/shot.tga";
        fs::create_symlink(victim, link);
        // lchown changes the link itself, where chown would follow it and change the victim.
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
        ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
        // Set explicitly because the umask may have removed the world-write bit when the folder
        // was created.
        ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
        OutputFile out;
        const bool opened = out.open(link);
        if (c.followed) {
            ASSERT_TRUE(opened) << out.reason();
            ASSERT_TRUE(out.write("picture", 7));
            ASSERT_TRUE(out.commit()) << out.reason();
            EXPECT_EQ(readText(victim), "picture");
        } else {
            EXPECT_FALSE(opened);
            EXPECT_EQ(out.reason(), "the link " + link + " in a sticky world-writable folder belongs to another user");
            EXPECT_EQ(readText(victim), "victim");
        }
        EXPECT_TRUE(fs::is_symlink(link));
    }
    // The second link of a chain is judged by its own folder: a shared
    // folder's foreign link reached through a link of our own is refused too.
    const std::string own = folder / "own.tga";
    // Relies on shared0 still being set up as the loop's first row left it. own.tga belongs to the
    // running user and passes, so the refusal must name the second link.
    fs::create_symlink(folder / "shared0/shot.tga", own);
    OutputFile chained;
    EXPECT_FALSE(chained.open(own));
    EXPECT_EQ(chained.reason(),
              "the link " + folder / "shared0/shot.tga" + " in a sticky world-writable folder belongs to another user");
}

TEST(OutputFile, TargetsThatAreNoRegularFileAreWrittenDirectly) {
    ASSERT_TRUE(fs::exists("/dev/null"));
    OutputFile null;
    ASSERT_TRUE(null.open("/dev/null")) << null.reason();
    ASSERT_TRUE(null.write("bytes", 5));
    EXPECT_TRUE(null.commit()) << null.reason();
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    const TempFolder folder("levelray_output_fifo");
    const std::string fifo = folder / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // The reader must be started first: opening a pipe for writing blocks until someone opens it
    // for reading.
    std::thread reader([&] { received = readText(fifo); });
    OutputFile out;
    const bool opened = out.open(fifo);
    // EXPECT instead of ASSERT up to the join, because returning early would destroy a joinable
    // std::thread and terminate the whole test program.
    EXPECT_TRUE(opened) << out.reason();
    if (opened) {
        EXPECT_TRUE(out.write("through the pipe", 16));
        // out is still alive at the join, so the reader gets its end of file from commit closing
        // the pipe.
        EXPECT_TRUE(out.commit()) << out.reason();
    }
    reader.join();
    EXPECT_EQ(received, "through the pipe");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"pipe"});
}

TEST(OutputFile, UnwritableTargetsFailAtOpenWithTheirReason) {
    const TempFolder folder("levelray_output_unwritable");
    struct Row {
        std::string target;
        std::string reason;
    } rows[] = {
        {folder.path.string(), "Is a directory"},
        {folder / "missing/picture.tga", "No such file or directory"},
        {"", "No such file or directory"},
    };
    for (const Row& row : rows) {
        OutputFile out;
        EXPECT_FALSE(out.open(row.target)) << row.target;
        EXPECT_EQ(out.reason(), row.reason) << row.target;
        EXPECT_EQ(out.stream(), nullptr);
    }
    EXPECT_TRUE(folder.names().empty());
}

TEST(OutputFile, AFileWithoutWriteAccessIsNotReplaced) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    const TempFolder folder("levelray_output_locked");
    const std::string locked = folder / "locked.tga";
    writeText(locked, "kept");
    // Only the file is locked. Its folder stays writable, so a rename over it would succeed and
    // open has to test the file's own access.
    ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
    OutputFile out;
    EXPECT_FALSE(out.open(locked));
    EXPECT_EQ(out.reason(), "Permission denied");
    EXPECT_EQ(readText(locked), "kept");
}

TEST(OutputFile, AFailedWriteGivesTheSystemsReason) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "/dev/full is not available";
    OutputFile full;
    ASSERT_TRUE(full.open("/dev/full")) << full.reason();
    // A large write reaches the device at once; a small one at the flush.
    const std::vector<char> bytes(1 << 20, 'x');
    // Either step may fail: if write only buffers the bytes, it returns true and commit must
    // report the error.
    EXPECT_FALSE(full.write(bytes.data(), bytes.size()) && full.commit());
    EXPECT_EQ(full.reason(), "No space left on device");
    EXPECT_FALSE(full.commit());
}

}  // namespace levelray
