#include "platform/linux/art_url.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/temp_dir.h"

namespace brivane_platform::linux_backend {
namespace {

// The bytes an art URL opens to, or its error.
MediaResult<std::string> cover_of(const std::string& url) {
  auto stream = open_art_url(url);
  if (!stream) return std::unexpected(stream.error());
  auto size = (*stream)->size();
  if (!size) return std::unexpected(size.error());
  auto bytes = (*stream)->read_async(static_cast<std::uint32_t>(*size)).value()->wait();
  if (!bytes) return std::unexpected(bytes.error());
  EXPECT_EQ(bytes->size(), *size);
  return std::string(bytes->begin(), bytes->end());
}

TEST(ArtUrlTest, ReadsLocalFiles) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir / "a b");
  std::ofstream(dir / "a b" / "c%.png", std::ios::binary) << "picture";
  const std::string path = (dir.path() / "a%20b" / "c%25.png").native();

  EXPECT_EQ(cover_of("file://" + path), "picture");
  EXPECT_EQ(cover_of("file://localhost" + path), "picture");
  EXPECT_EQ(cover_of("FILE:" + path), "picture");
  EXPECT_EQ(cover_of("file://" + path + "?size=large"), "picture");

  EXPECT_EQ(cover_of("file://" + (dir.path() / "missing.png").native()).error(),
            "No such file or directory (os error 2)");
  EXPECT_EQ(cover_of("file://example.org" + path).error(), "the file URL names another computer (example.org)");
  EXPECT_EQ(cover_of("file:cover.png").error(), "the file URL names no absolute path");
  EXPECT_EQ(cover_of("file://" + (dir.path() / "bad%zz").native()).error(), "the file URL's path does not decode");
}

TEST(ArtUrlTest, OpensNoFileThatIsNotRegular) {
  testing::TempDir dir;
  const auto fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A FIFO with no writer would hold a blocking open; this one must answer at once.
  EXPECT_EQ(cover_of("file://" + fifo.native()).error(), "the cover is not a regular file");
  EXPECT_EQ(cover_of("file://" + dir.path().native() + "/").error(), "the cover is not a regular file");
}

TEST(ArtUrlTest, TakesTheBytesOfDataUrls) {
  EXPECT_EQ(cover_of("data:image/png;base64,aGVsbG8="), "hello");
  EXPECT_EQ(cover_of("data:image/png;base64,aGVsbG8"), "hello");
  EXPECT_EQ(cover_of("data:;BASE64,"), "");
  EXPECT_EQ(cover_of("data:image/svg+xml,%3Csvg%3E"), "<svg>");
  EXPECT_EQ(cover_of("data:image/png;base64,aGVs*G8=").error(), "the data URL's Base64 does not decode");
  EXPECT_EQ(cover_of("data:image/png;base64,aGVsbG8=a").error(), "the data URL's Base64 does not decode");
  EXPECT_EQ(cover_of("data:image/png").error(), "the data URL has no data");
}

TEST(ArtUrlTest, ThumbnailsOfOtherSchemesDoNotOpen) {
  auto http = art_url_thumbnail("http://example.org/cover.png")->open_read_async();
  ASSERT_FALSE(http);
  EXPECT_EQ(http.error(), "art URLs of scheme http are not read");
  EXPECT_EQ(art_url_thumbnail("cover.png")->open_read_async().error(), "the art URL has no scheme");

  // A readable scheme opens only when the opening is awaited.
  auto data = art_url_thumbnail("data:,x")->open_read_async();
  ASSERT_TRUE(data);
  EXPECT_TRUE((*data)->wait());
}

}  // namespace
}  // namespace brivane_platform::linux_backend
