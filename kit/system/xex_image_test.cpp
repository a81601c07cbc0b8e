#include "kit/system/xex_image.h"

#include <gtest/gtest.h>

namespace {

using tol::u32;
using tol::u8;
using namespace tol::system;

std::vector<u8> SampleImage() {
  // Data, a long run of zeros, more data, zeros to the end: exercises both block kinds.
  std::vector<u8> image(0x3000, 0);
  for (int i = 0; i < 0x100; ++i) image[i] = static_cast<u8>(i + 1);
  image[0x180] = 7;  // a short zero run stays inside a data block
  for (int i = 0x1000; i < 0x1010; ++i) image[i] = 0xAB;
  return image;
}

void PutBE32(std::vector<u8>& f, size_t at, u32 v) {
  f[at] = static_cast<u8>(v >> 24);
  f[at + 1] = static_cast<u8>(v >> 16);
  f[at + 2] = static_cast<u8>(v >> 8);
  f[at + 3] = static_cast<u8>(v);
}

TEST(XexImageTest, RoundTripsUncompressedAndBasicCompression) {
  for (bool compress : {false, true}) {
    XexWriteOptions options;
    options.entry_point = 0x82110000;
    options.title_id = 0x4F52000A;
    options.basic_compression = compress;
    options.import_libraries = {{"xboxkrnl.exe", {0x82000100, 0x82000104}}, {"xam.xex", {0x82000108}}};
    std::vector<u8> file = WriteXex(SampleImage(), options);
    std::string error;
    auto image = ParseXex(file, error);
    ASSERT_TRUE(image.has_value()) << error;
    EXPECT_EQ(image->image, SampleImage()) << (compress ? "basic" : "uncompressed");
    EXPECT_EQ(image->load_address, 0x82000000u);
    EXPECT_EQ(image->entry_point, 0x82110000u);
    EXPECT_EQ(image->title_id, 0x4F52000Au);
    ASSERT_EQ(image->imports.size(), 3u);
    EXPECT_EQ(image->imports[0].library, "xboxkrnl.exe");
    EXPECT_EQ(image->imports[1].record_address, 0x82000104u);
    EXPECT_EQ(image->imports[2].library, "xam.xex");
    if (compress) {
      EXPECT_LT(file.size(), SampleImage().size()) << "zero runs are dropped";
    }
  }
}

TEST(XexImageTest, RefusesDamagedAndUnsupportedFiles) {
  XexWriteOptions options;
  options.entry_point = 0x82110000;
  const std::vector<u8> good = WriteXex(SampleImage(), options);
  // The file format info is the first optional header; its data offset is in the table.
  u32 ffi = (u32{good[0x1C]} << 24) | (u32{good[0x1D]} << 16) | (u32{good[0x1E]} << 8) | good[0x1F];
  struct Row {
    const char* name;
    std::function<void(std::vector<u8>&)> damage;
    const char* reason;
  };
  const Row rows[] = {
      {"empty", [](std::vector<u8>& f) { f.clear(); }, "too short"},
      {"bad magic", [](std::vector<u8>& f) { f[0] = 'Y'; }, "not an XEX2"},
      {"truncated data", [](std::vector<u8>& f) { f.resize(f.size() - 16); }, "past"},
      {"header count too large", [](std::vector<u8>& f) { PutBE32(f, 0x14, 0x10000000); }, "do not fit"},
      {"encrypted", [ffi](std::vector<u8>& f) { f[ffi + 5] = 1; }, "encrypted"},
      {"normal compression",
       [ffi](std::vector<u8>& f) {
         f[ffi + 6] = 0;
         f[ffi + 7] = 2;
       },
       "compression type 2"},
      {"security info outside", [](std::vector<u8>& f) { PutBE32(f, 0x10, 0xFFFFFF00); }, "security"},
  };
  for (const Row& row : rows) {
    std::vector<u8> file = good;
    row.damage(file);
    std::string error;
    EXPECT_FALSE(ParseXex(file, error).has_value()) << row.name;
    EXPECT_NE(error.find(row.reason), std::string::npos) << row.name << ": " << error;
  }
}

// An image file written field by field from the format, not by the
// writer, so that a layout mistake the reader and the writer share fails.
std::vector<u8> HandMadeImage(u32 compression) {
  std::vector<u8> f(0x220, 0);
  const u8 magic[] = {'X', 'E', 'X', '2'};
  std::copy(magic, magic + 4, f.begin());
  PutBE32(f, 0x08, 0x200);       // the image data
  PutBE32(f, 0x10, 0x70);        // the security info
  PutBE32(f, 0x14, 4);           // optional headers
  PutBE32(f, 0x18, 0x00010100);  // the entry point, inline
  PutBE32(f, 0x1C, 0x82000010);
  PutBE32(f, 0x20, 0x00010201);  // the image base, inline
  PutBE32(f, 0x24, 0x82000000);
  PutBE32(f, 0x28, 0x000003FF);  // file format info, behind its size word
  PutBE32(f, 0x2C, 0x40);
  PutBE32(f, 0x30, 0x00040006);  // execution info, six words
  PutBE32(f, 0x34, 0x50);
  PutBE32(f, 0x40, 0x10);  // file format info: 16 bytes,
  f[0x44] = 0;             // no encryption
  f[0x47] = static_cast<u8>(compression);
  PutBE32(f, 0x48, 4);           // one basic block: 4 bytes of data,
  PutBE32(f, 0x4C, 12);          // then 12 zeros
  PutBE32(f, 0x5C, 0x4F52000B);  // the title, word 3 of the execution info
  PutBE32(f, 0x70 + 0x004, 16);  // the image size
  PutBE32(f, 0x70 + 0x110, 0x82000000);
  const u8 data[] = {'A', 'B', 'C', 'D'};
  std::copy(data, data + 4, f.begin() + 0x200);
  return f;
}

TEST(XexImageTest, AHandMadeImageReadsAsItsFieldsSay) {
  for (u32 compression : {1u, 0u}) {
    SCOPED_TRACE(compression == 1 ? "basic compression" : "uncompressed");
    std::string error;
    auto image = ParseXex(HandMadeImage(compression), error);
    ASSERT_TRUE(image.has_value()) << error;
    // Basic: 4 bytes of data and 12 zeros; uncompressed: the file's 16 bytes
    // at its data offset, which are the same.
    std::vector<u8> expected = {'A', 'B', 'C', 'D'};
    expected.resize(16, 0);
    EXPECT_EQ(image->image, expected);
    EXPECT_EQ(image->image_size, 16u);
    EXPECT_EQ(image->load_address, 0x82000000u);
    EXPECT_EQ(image->entry_point, 0x82000010u);
    EXPECT_EQ(image->title_id, 0x4F52000Bu);
    EXPECT_TRUE(image->imports.empty());
  }
}

TEST(XexImageTest, TheImageSizeMustBeWhatTheFileGivesAndWithinTheLimitBeforeAnythingIsAllocated) {
  struct Row {
    const char* name;
    u32 compression;
    u32 image_size;
    u32 limit;
    const char* reason;
  } rows[] = {
      // A file of about 600 bytes whose header claims the largest image: the
      // reader allocated all of it before looking at the blocks.
      {"basic blocks that give 16 bytes of a huge image", 1, kMaxXexImageSize, kMaxXexImageSize, "give"},
      {"an image larger than the title's", 1, 16, 8, "does not fit"},
      {"uncompressed data past the file", 0, 0x1000, kMaxXexImageSize, "runs past"},
  };
  for (const Row& row : rows) {
    std::vector<u8> file = HandMadeImage(row.compression);
    PutBE32(file, 0x70 + 0x004, row.image_size);
    std::string error;
    EXPECT_FALSE(ParseXex(file, error, row.limit).has_value()) << row.name;
    EXPECT_NE(error.find(row.reason), std::string::npos) << row.name << ": " << error;
  }
}

TEST(XexImageTest, BasicBlocksPastTheImageAreRefused) {
  XexWriteOptions options;
  options.entry_point = 0x82110000;
  std::vector<u8> file = WriteXex(SampleImage(), options);
  // Claim a smaller image than the blocks fill.
  u32 security = (u32{file[0x10]} << 24) | (u32{file[0x11]} << 16) | (u32{file[0x12]} << 8) | file[0x13];
  PutBE32(file, security + 4, 0x100);
  std::string error;
  EXPECT_FALSE(ParseXex(file, error).has_value());
  EXPECT_NE(error.find("past"), std::string::npos) << error;
}

}  // namespace
