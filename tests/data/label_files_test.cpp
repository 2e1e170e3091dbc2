/*
 * Checks how label images are stored in "seg_" files and read back. SegmentationResultsPath turns
 * an input path and an optional folder into the file's path, SaveLabelFile writes it, and
 * LoadLabelFile fills an image that the caller has prepared in the expected size. A load ends in
 * one of three ways: the pixels are replaced, a status says why they were not, or an exception
 * reports an unreadable file. The tests keep a copy of the labels from before the load to show
 * that the last two change nothing.
 */
#include "data/label_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "data/messages.h"
#include "data/result_paths.h"
#include "file_helpers.h"
#include "imagelib/tesk.h"
#include "imagelib/tiff_test_files.h"
#include "support/test_support.h"

namespace {

using Velmora::CountLabels;
using Velmora::LabelFileStatus;
using Velmora::LoadLabelFile;
using Velmora::SaveLabelFile;
using Velmora::SegmentationResultsPath;

class LabelFilesTest : public TempDirTest {
  protected:
    // A label image as a position holds it: the position's resolution and description.
    static tesk::Image3d<unsigned short> Labels(std::size_t w, std::size_t h, std::uint32_t seed) {
        // The pixels are noise drawn from the seed. Tests tell images apart by it, so images that
        // must differ need different seeds.
        auto labels = MakeNoise16(w, h, seed);
        labels.SetResolution({672.0f, 672.0f, 1.0f, true});
        labels.SetDescription("source", "micrograph");
        return labels;
    }
};

TEST_F(LabelFilesTest, SaveThenLoadIsTheIdentityForSeveralPositionsWithAndWithoutFolder) {
    std::filesystem::create_directory(DirPath() / "in1");
    std::filesystem::create_directory(DirPath() / "in2");
    std::filesystem::create_directory(DirPath() / "out");
    const std::vector<std::string> inputs = {File("in1/a.tif"), File("in2/b.tif"),
                                             File("in1/c.tif")};
    std::vector<tesk::Image3d<unsigned short>> labels = {Labels(31, 17, 1), Labels(8, 40, 2),
                                                         Labels(1, 1, 3)};
    // The largest 16-bit value, in an image of a single pixel, must survive the round trip too.
    labels[2].SetVoxel(0, 65535);
    // The first round has no folder, so each file goes beside its input, into in1 or in2. The
    // second sends all three into "out".
    for (const std::optional<std::string>& folder :
         {std::optional<std::string>(), std::optional<std::string>(File("out"))}) {
        // All positions are saved before the first is loaded, so two positions sharing a path
        // would overwrite each other and be found out.
        for (std::size_t i = 0; i < inputs.size(); ++i)
            SaveLabelFile(SegmentationResultsPath(inputs[i], folder), labels[i]);
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            // The copy brings the size the load insists on. Its pixels are cleared first, so a
            // match can only come from the file.
            auto loaded = labels[i];
            loaded.Clear();
            EXPECT_EQ(LoadLabelFile(SegmentationResultsPath(inputs[i], folder), loaded),
                      LabelFileStatus::Loaded);
            EXPECT_TRUE(ImagesEqual(loaded, labels[i])) << "position " << i;
        }
    }
    // The listings are exact: nothing besides the label files may be left behind, such as a
    // temporary file. The input images were not created at all, as saving and loading labels needs
    // only their paths.
    EXPECT_EQ(FolderEntries(DirPath() / "in1"), (std::set<std::string>{"seg_a.tif", "seg_c.tif"}));
    EXPECT_EQ(FolderEntries(DirPath() / "out"),
              (std::set<std::string>{"seg_a.tif", "seg_b.tif", "seg_c.tif"}));
}

TEST_F(LabelFilesTest, SavedFileIsSixteenBitGreyWithTheResolution) {
    const auto labels = Labels(5, 3, 7);
    SaveLabelFile(File("seg_x.tif"), labels);
    EXPECT_EQ(tesk::ReadImageType(File("seg_x.tif")), tesk::ImageType::Gray16);
    tesk::Image3d<unsigned short> read;
    // Reading goes through the image library rather than LoadLabelFile, because that function
    // ignores the file's metadata and could not show whether the resolution was stored.
    read.ReadImage(File("seg_x.tif"));
    EXPECT_TRUE(ImagesEqual(read, labels));
    EXPECT_EQ(read.GetResolution().x, labels.GetResolution().x);
    EXPECT_EQ(read.GetResolution().y, labels.GetResolution().y);
    EXPECT_TRUE(read.GetResolution().defined);
}

TEST_F(LabelFilesTest, LoadingTakesOnlyThePixelValues) {
    auto other = Labels(6, 4, 9);
    // The file gets a resolution of 100 while the labels keep their 672, so taking over the file's
    // value would show.
    other.SetResolution({100.0f, 100.0f, 1.0f, true});
    SaveLabelFile(File("seg_x.tif"), other);
    auto labels = Labels(6, 4, 10);
    labels.SetOffset({3.0f, 4.0f, 0.0f});
    const auto before = labels;
    // The optional third argument is passed in this test only; the result has to be the same as
    // without it.
    tesk::Image3d<unsigned short> buffer;
    ASSERT_EQ(LoadLabelFile(File("seg_x.tif"), labels, &buffer), LabelFileStatus::Loaded);
    EXPECT_TRUE(ImagesEqual(labels, other));
    EXPECT_EQ(labels.GetResolution(), before.GetResolution());
    EXPECT_EQ(labels.GetOffset(), before.GetOffset());
    EXPECT_EQ(labels.GetDescription(), before.GetDescription());
}

TEST_F(LabelFilesTest, OnlyPositionsWithAFileChange) {
    const std::vector<std::string> inputs = {File("a.tif"), File("b.tif"), File("c.tif")};
    std::vector<tesk::Image3d<unsigned short>> labels = {Labels(4, 4, 1), Labels(4, 4, 2),
                                                         Labels(4, 4, 3)};
    const auto saved = Labels(4, 4, 4);
    // Only the second input gets a label file; the loads of the first and third must report
    // Missing and leave their noise as it was.
    SaveLabelFile(SegmentationResultsPath(inputs[1], std::nullopt), saved);
    const std::vector<tesk::Image3d<unsigned short>> before = labels;
    std::vector<LabelFileStatus> status;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        status.push_back(
            LoadLabelFile(SegmentationResultsPath(inputs[i], std::nullopt), labels[i]));
    EXPECT_EQ(status,
              (std::vector<LabelFileStatus>{LabelFileStatus::Missing, LabelFileStatus::Loaded,
                                            LabelFileStatus::Missing}));
    EXPECT_TRUE(ImagesEqual(labels[0], before[0]));
    EXPECT_TRUE(ImagesEqual(labels[1], saved));
    EXPECT_TRUE(ImagesEqual(labels[2], before[2]));
    // A missing file has an empty reason, unlike an unsupported type or a wrong size, whose texts
    // are checked in the tests below.
    EXPECT_EQ(Velmora::LabelFileReason(LabelFileStatus::Missing), "");
}

TEST_F(LabelFilesTest, EightBitFileIsAnUnsupportedPixelTypeAndChangesNothing) {
    // The size matches the 4 x 4 labels, so the pixel type is the only thing left to refuse.
    tesk::Image3d<unsigned char> eight(4, 4, 1);
    eight.SetVoxel(0, 1);
    eight.SaveImage(File("seg_a.tif"));
    auto labels = Labels(4, 4, 5);
    const auto before = labels;
    const LabelFileStatus s = LoadLabelFile(File("seg_a.tif"), labels);
    EXPECT_EQ(s, LabelFileStatus::UnsupportedPixelType);
    EXPECT_EQ(Velmora::LabelFileReason(s), "(Unsupported pixel type)");
    EXPECT_TRUE(ImagesEqual(labels, before));
}

TEST_F(LabelFilesTest, OtherSizeIsInconsistentAndChangesNothing) {
    // Each size differs from 4 x 4 in one dimension only, so a check that looked at just the width
    // or just the height would let one of them through.
    for (auto [w, h] : {std::pair<std::size_t, std::size_t>{5, 4}, {4, 5}}) {
        SaveLabelFile(File("seg_a.tif"), Labels(w, h, 6));
        auto labels = Labels(4, 4, 7);
        const auto before = labels;
        const LabelFileStatus s = LoadLabelFile(File("seg_a.tif"), labels);
        EXPECT_EQ(s, LabelFileStatus::InconsistentSize);
        EXPECT_EQ(Velmora::LabelFileReason(s), "(Inconsistent image size)");
        EXPECT_TRUE(ImagesEqual(labels, before));
    }
}

TEST_F(LabelFilesTest, FolderOrUnreadableFileAtThePath) {
    std::filesystem::create_directory(DirPath() / "seg_dir.tif");
    auto labels = Labels(4, 4, 8);
    // A folder with the name of a label file counts as no file at all, whereas the text file below
    // exists but cannot be decoded and throws. Callers therefore have to handle both a status and
    // an exception.
    EXPECT_EQ(LoadLabelFile(File("seg_dir.tif"), labels), LabelFileStatus::Missing);
    WriteWholeFile(File("seg_text.tif"), "not a tiff");
    const auto before = labels;
    EXPECT_THROW(LoadLabelFile(File("seg_text.tif"), labels), tesk::LibException);
    EXPECT_TRUE(ImagesEqual(labels, before));
}

TEST_F(LabelFilesTest, SameFileNamesFromTwoFoldersSavedToOneFolder) {
    std::filesystem::create_directory(DirPath() / "x");
    std::filesystem::create_directory(DirPath() / "y");
    std::filesystem::create_directory(DirPath() / "out");
    const std::string a = File("x/cell.tif"), b = File("y/cell.tif"), out = File("out");
    const auto first = Labels(4, 4, 11), second = Labels(4, 4, 12);
    SaveLabelFile(SegmentationResultsPath(a, out), first);
    // Both inputs are called cell.tif, so both paths come out as the same file in "out" and the
    // second save replaces the first.
    SaveLabelFile(SegmentationResultsPath(b, out), second);
    // Both images start as the first labels, so finding the second in each proves that the shared
    // file was read, including for the input whose own labels were overwritten.
    auto la = first, lb = first;
    ASSERT_EQ(LoadLabelFile(SegmentationResultsPath(a, out), la), LabelFileStatus::Loaded);
    ASSERT_EQ(LoadLabelFile(SegmentationResultsPath(b, out), lb), LabelFileStatus::Loaded);
    EXPECT_TRUE(ImagesEqual(la, second));
    EXPECT_TRUE(ImagesEqual(lb, second));
}

TEST_F(LabelFilesTest, UnwritableFolderFailsAndKeepsThePreviousFile) {
    std::filesystem::create_directory(DirPath() / "ro");
    const std::string path = (DirPath() / "ro" / "seg_a.tif").string();
    const auto good = Labels(6, 6, 13);
    SaveLabelFile(path, good);
    // The good file has to be saved before the folder becomes read-only. Only the folder loses its
    // write permission, so a save that rewrote the existing file in place might still succeed for
    // the file's owner.
    MakeReadOnlyFolder(DirPath(), DirPath() / "ro");
    // The save is tried in a child process, whose exit code tells whether the exception came. The
    // lambda is a macro argument, so a comma in it outside parentheses would split it into two
    // arguments.
    EXPECT_TRUE_UNPRIVILEGED([&] {
        try {
            SaveLabelFile(path, Labels(6, 6, 14));
        } catch (const tesk::LibException&) {
            return true;
        }
        return false;
    }());
    // The child shares the disk but not its memory with the test, so the file is read again here
    // to show that the failed save left the old labels whole.
    auto loaded = good;
    loaded.Clear();
    ASSERT_EQ(LoadLabelFile(path, loaded), LabelFileStatus::Loaded);
    EXPECT_TRUE(ImagesEqual(loaded, good));
    EXPECT_EQ(FolderEntries(DirPath() / "ro"), std::set<std::string>{"seg_a.tif"});
    ::chmod((DirPath() / "ro").c_str(), 0755);
}

// "seg_" files from other programs: however the file says to show its grey values, label
// numbers are read as stored. Inverting a "white is zero" file would turn the background into
// label 65535, a fake object.
struct StoredLabelsCase {
    const char* name;
    std::uint16_t photometric, compression;
    std::uint32_t tileSize;
    friend void PrintTo(const StoredLabelsCase& c, std::ostream* os) { *os << c.name; }
};

class StoredLabels : public TempDirTest, public ::testing::WithParamInterface<StoredLabelsCase> {};

TEST_P(StoredLabels, AreNeverInverted) {
    const StoredLabelsCase& c = GetParam();
    // libtiff can be built without some codecs. The case is then skipped, because the test file
    // could not be written.
    if (!TIFFIsCODECConfigured(c.compression)) GTEST_SKIP() << "codec not built into libtiff";
    tifftest::TiffLayout s;
    s.width = 7;
    s.height = 5;
    s.photometric = c.photometric;
    s.compression = c.compression;
    s.tileSize = c.tileSize;
    std::vector<unsigned short> values(s.width * s.height, 0);
    // Index 3 and 4 lie in the first row of seven and 34 is the very last pixel. The value 65535
    // matters most: inverted, it would become 0 and the object would vanish into the background.
    values[3] = 1, values[4] = 1, values[11] = 2, values[20] = 65535, values[34] = 7;
    std::vector<unsigned char> bytes(values.size() * 2);
    // The values are copied in the machine's own byte order, two bytes for each pixel.
    std::memcpy(bytes.data(), values.data(), bytes.size());
    ASSERT_TRUE(tifftest::WriteTiff(File("seg_a.tif"), s, {bytes}));

    tesk::Image3d<unsigned short> labels(s.width, s.height, 1);
    ASSERT_EQ(LoadLabelFile(File("seg_a.tif"), labels), LabelFileStatus::Loaded);
    // This comparison is what catches an inversion. The count below would not: 0, 1, 2 and 7 would
    // turn into four other non-zero labels while 65535 became 0, again giving 4.
    EXPECT_EQ(std::vector<unsigned short>(labels.begin(), labels.end()), values);
    EXPECT_EQ(CountLabels(labels), 4u);
}

// The same pixels are stored under both grey conventions, with and without compression. In the
// last case the 7 x 5 image is smaller than a 16 x 16 tile, so the padding around it must not
// reach the labels.
INSTANTIATE_TEST_SUITE_P(
    Files, StoredLabels,
    ::testing::Values(
        StoredLabelsCase{"black_is_zero", PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, 0},
        StoredLabelsCase{"white_is_zero", PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE, 0},
        StoredLabelsCase{"white_is_zero_lzw", PHOTOMETRIC_MINISWHITE, COMPRESSION_LZW, 0},
        StoredLabelsCase{"white_is_zero_deflate_tiles", PHOTOMETRIC_MINISWHITE,
                         COMPRESSION_ADOBE_DEFLATE, 16}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CountLabels, CountsDistinctNonZeroValues) {
    tesk::Image3d<unsigned short> labels(4, 3, 1);
    EXPECT_EQ(CountLabels(labels), 0u);
    labels.SetVoxel(0, 5);
    labels.SetVoxel(1, 5);
    labels.SetVoxel(5, 5);  // a separate region with the same label still counts once
    // The largest possible label has to be counted as well. With 5, 65535 and 2 present the result
    // is 3, although five pixels are set and the labels are far from consecutive.
    labels.SetVoxel(7, 65535);
    labels.SetVoxel(11, 2);
    EXPECT_EQ(CountLabels(labels), 3u);
    // An image without any pixels is valid input and has no labels.
    EXPECT_EQ(CountLabels(tesk::Image3d<unsigned short>()), 0u);
}

}  // namespace
