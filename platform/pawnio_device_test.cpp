/*
 * Checks the request decoder, the result writer and the module digests. A local helper packs a
 * name and arguments into the decoder's layout, and the refusal cases start from its output or
 * from plain zero bytes. The digest test reads the module files from the source tree, so it fails
 * when one is missing or no longer matches its pinned digest.
 */
#include "platform/pawnio_device.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace brivane_platform {
namespace {

// The name may have at most 32 bytes, because the copy is not bounded and a longer one would run
// into the arguments or past the buffer. Exactly 32 leaves no NUL, which the refusal test uses.
std::vector<std::uint8_t> request(std::string_view name, std::vector<std::uint64_t> args) {
  std::vector<std::uint8_t> bytes(kPawnIoNameBytes + 8 * args.size(), 0);
  std::copy(name.begin(), name.end(), bytes.begin());
  for (std::size_t i = 0; i < args.size(); ++i) {
    for (int b = 0; b < 8; ++b) bytes[kPawnIoNameBytes + 8 * i + b] = static_cast<std::uint8_t>(args[i] >> (8 * b));
  }
  return bytes;
}

TEST(PawnIoCall, DecodesTheNameAndTheArguments) {
  auto call = parse_pawnio_call(request("ioctl_pio_outb", {0x2E, 0x87}));
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->function, "ioctl_pio_outb");
  EXPECT_EQ(call->arguments, (std::vector<std::uint64_t>{0x2E, 0x87}));
  EXPECT_EQ(parse_pawnio_call(request(std::string(31, 'x'), {}))->function, std::string(31, 'x'));
  EXPECT_EQ(parse_pawnio_call(request("f", {0xFFFF'FFFF'FFFF'FFFF}))->arguments[0], 0xFFFF'FFFF'FFFF'FFFFull);
}

TEST(PawnIoCall, RefusesWhatIsNoRequest) {
  EXPECT_FALSE(parse_pawnio_call(std::vector<std::uint8_t>(31, 0)).has_value());   // shorter than the name
  EXPECT_FALSE(parse_pawnio_call(request(std::string(32, 'x'), {})).has_value());  // no NUL
  EXPECT_FALSE(parse_pawnio_call(request("", {1})).has_value());                   // no name
  auto torn = request("f", {1});
  // Leaves 39 bytes, 7 of them after the name, so the division by 8 has a remainder.
  torn.pop_back();
  EXPECT_FALSE(parse_pawnio_call(torn).has_value());  // half an argument
  auto trailing = request("f", {});
  trailing[20] = 'x';
  EXPECT_FALSE(parse_pawnio_call(trailing).has_value());  // bytes after the name's NUL
}

TEST(PawnIoResults, FillWholeSlotsThatFit) {
  // The 0xEE filling shows that the four bytes too few for a second slot are left untouched.
  std::vector<std::uint8_t> out(12, 0xEE);
  EXPECT_EQ(write_pawnio_results(std::vector<std::uint64_t>{0x0102030405060708, 9}, out), 8u);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{8, 7, 6, 5, 4, 3, 2, 1, 0xEE, 0xEE, 0xEE, 0xEE}));
}

TEST(PinnedModules, AreTheShippedFilesAndNothingElse) {
  for (auto module : {PawnIoModule::IntelMsr, PawnIoModule::AmdFamily17, PawnIoModule::LpcIo}) {
    std::ifstream file(std::string(BRIVANE_SOURCE_DIR "/data/modules/") + pawnio_module_file_name(module),
                       std::ios::binary);
    std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(file), {});
    // A file that cannot be opened also reads as empty; stopping here keeps the byte change below
    // from indexing an empty vector.
    ASSERT_FALSE(bytes.empty()) << pawnio_module_file_name(module);
    EXPECT_EQ(pinned_pawnio_module(bytes), module);
    bytes[bytes.size() / 2] ^= 0xFF;
    EXPECT_EQ(pinned_pawnio_module(bytes), std::nullopt);
  }
}

}  // namespace
}  // namespace brivane_platform
