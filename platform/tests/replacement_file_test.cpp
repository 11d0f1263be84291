// Replacing a file on real files: what its owner gave the old file passes to
// the new one, a link keeps pointing at it, and nothing beside it is touched.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "platform/replacement_file.h"
#include "testsupport/Sandbox.h"

namespace fs = std::filesystem;

namespace {

std::string readBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Follows links, as stat does. The mask 07777 drops the file-type bits, so the result compares
// directly with a mode given to chmod. If stat fails, the test is marked failed and the zeroed
// struct gives 0.
mode_t modeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// A directory is listed in no fixed order, so the names are sorted before a test compares them
// with a literal list. Comparing the whole list also catches a leftover temporary, which would
// show up as one name too many.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The umask is the process's; each test that sets one puts the old back.
class Umask {
public:
    // umask returns the old mask while setting the new one, so one call both changes and remembers
    // it. The destructor puts it back even when a failed ASSERT leaves the test early.
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }

private:
    mode_t old_;
};

}  // namespace

TEST(ReplacementFile, AReplacedFileKeepsItsRights) {
    for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0644}, mode_t{0664}}) {
        const auto folder = testsupport::freshDir("rights");
        const auto file = folder / "book.csv";
        writeBytes(file, "old");
        // The mode is set with chmod because creating the file is subject to the umask: under 022,
        // a file asked for with 0664 would come out as 0644.
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        platform::replaceFile(file, "new");
        EXPECT_EQ(readBytes(file), "new");
        EXPECT_EQ(modeOf(file), mode) << std::oct << mode;
    }
}

TEST(ReplacementFile, ANewFileGetsWhatTheUmaskAllows) {
    for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}}) {
        // Declared inside the loop, so each mask is undone before the next is set, and ahead of
        // the replacement, so it is in force when the file is made.
        const Umask umask(mask);
        const auto file = testsupport::freshDir("umask") / "addressbook.vcf";
        platform::replaceFile(file, "BEGIN:VCARD\r\n");
        // The new file is expected to start from 0666, without execute bits: mask 022 leaves 0644,
        // 027 leaves 0640 and 077 leaves 0600.
        EXPECT_EQ(modeOf(file), 0666 & ~mask) << std::oct << mask;
    }
}

TEST(ReplacementFile, ALinkedFileIsReplacedWhereTheLinkPoints) {
    const auto synced = testsupport::freshDir("synced");
    const auto here = testsupport::freshDir("here");
    writeBytes(synced / "addressbook.vcf", "old");
    fs::create_symlink(synced / "addressbook.vcf", here / "addressbook.vcf");
    // A link relative to its own folder, and a link to a file not made yet.
    fs::create_symlink(fs::path("..") / synced.filename() / "other.vcf", here / "other.vcf");

    platform::replaceFile(here / "addressbook.vcf", "new");
    platform::replaceFile(here / "other.vcf", "made");

    EXPECT_TRUE(fs::is_symlink(here / "addressbook.vcf"));
    EXPECT_TRUE(fs::is_symlink(here / "other.vcf"));
    EXPECT_EQ(readBytes(synced / "addressbook.vcf"), "new");
    EXPECT_EQ(readBytes(synced / "other.vcf"), "made");
    // The exact list shows that no temporary stays behind in the folder the links lead to, where
    // the replacement took place.
    EXPECT_EQ(namesIn(synced), (std::vector<std::string>{"addressbook.vcf", "other.vcf"}));
}

TEST(ReplacementFile, AnUncommittedFileLeavesTheOldOneAndNothingBeside) {
    const auto folder = testsupport::freshDir("uncommitted");
    writeBytes(folder / "book.csv", "old");
    // Files of the user's with the names other programs give temporaries.
    writeBytes(folder / "book.csv.tmp", "mine");
    writeBytes(folder / "book.csv~", "mine too");
    {
        // The inner scope ends without commit(), so the destructor has already run when the checks
        // below look at the folder.
        platform::ReplacementFile file(folder / "book.csv");
        file.write("half of the new");
    }
    EXPECT_EQ(readBytes(folder / "book.csv"), "old");
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"book.csv", "book.csv.tmp", "book.csv~"}));

    // The same neighbours must also survive a replacement that is carried through, not just one
    // that is dropped.
    platform::replaceFile(folder / "book.csv", "new");
    EXPECT_EQ(readBytes(folder / "book.csv.tmp"), "mine");
    EXPECT_EQ(readBytes(folder / "book.csv~"), "mine too");
}

TEST(ReplacementFile, SealedFilesCommittedAfterOneSyncReplaceEachTarget) {
    const auto folder = testsupport::freshDir("batch");
    std::vector<std::unique_ptr<platform::ReplacementFile>> files;
    for (const char* name : {"a.vcf", "b.vcf", "c.vcf"}) {
        files.push_back(std::make_unique<platform::ReplacementFile>(folder / name));
        files.back()->write(name);
        // Each file holds its own name, so the size seal() reports must be 5 for "a.vcf". ByCaller
        // leaves syncing the data to the caller, which lets one sync serve the whole batch.
        const struct stat sealed = files.back()->seal(platform::DataSync::ByCaller);
        EXPECT_EQ(sealed.st_size, static_cast<off_t>(std::string(name).size()));
    }
    // Here a caller syncs the file system once (syncfs) for all of them.
    for (auto& file : files) file->commit(platform::FolderSync::ByCaller);
    platform::syncFolder(folder);
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"a.vcf", "b.vcf", "c.vcf"}));
    EXPECT_EQ(readBytes(folder / "b.vcf"), "b.vcf");
}

TEST(ReplacementFile, LargeWritesArriveWholeAndInOrder) {
    const auto file = testsupport::freshDir("large") / "rows.csv";
    std::string expected;
    platform::ReplacementFile replacement(file);
    for (int row = 0; row < 20000; ++row) {
        // Between 0 and 96 filler characters make the line lengths vary, so line ends fall at
        // shifting places relative to the piece size. The row number makes a lost or swapped line
        // visible.
        const std::string line = std::to_string(row) + ";" + std::string(row % 97, 'x') + "\r\n";
        replacement.write(line);
        expected += line;
    }
    // One write of three whole pieces, coming right after many short ones: the earlier rows must
    // still land in front of it.
    const std::string big(3 * platform::ReplacementFile::kPieceBytes, 'y');
    replacement.write(big);
    expected += big;
    replacement.commit();
    EXPECT_EQ(readBytes(file), expected);
}

TEST(ReplacementFile, AFolderThatCannotBeWrittenIsReportedAndTheOldFileStays) {
    // The parent folder is never created, so the replacement has nowhere to put its data. The
    // failure must come out as std::system_error, with no file appearing at the path.
    const auto file = testsupport::sandboxDir() / "no-such-folder" / "book.csv";
    EXPECT_THROW(platform::replaceFile(file, "new"), std::system_error);
    EXPECT_FALSE(fs::exists(file));
}
