/*
 * Checks the hash against known digests, then checks that feeding it in pieces and reading from a
 * file give the same results as one update call.
 */
#include "shared/sha256.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace frl {
namespace {

std::string digest(std::string_view s) {
  sha256 h;
  h.update(s);
  return h.hex_digest();
}

// FIPS 180-4's examples, the empty message, and lengths around the padding's block boundary.
TEST(Sha256, KnownDigests) {
  // Padding adds at least 9 bytes: 55 + 9 fills one 64-byte block exactly, the 56-byte text spills
  // into a second, and 64 bytes leave the padding a block of its own.
  struct {
    std::string text, hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  };
  for (const auto& c : cases) EXPECT_EQ(digest(c.text), c.hex) << c.text.size() << " bytes";
}

TEST(Sha256, PiecesHashAsTheWhole) {
  std::string text(300, 'x');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7);
  sha256 h;
  // 13 does not divide 64, so pieces straddle blocks: the fifth covers bytes 52 to 64. The last
  // piece is a single byte, as 300 = 23 * 13 + 1.
  for (std::size_t at = 0; at < text.size(); at += 13)
    h.update(std::string_view(text).substr(at, 13));
  EXPECT_EQ(h.hex_digest(), digest(text));
}

TEST(Sha256, OfAFile) {
  auto path = std::filesystem::temp_directory_path() / "frl_sha256_test.bin";
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // the file is hashed.
  std::ofstream(path, std::ios::binary) << "abc";
  EXPECT_EQ(sha256_of_file(path.string()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  std::filesystem::remove(path);
  EXPECT_FALSE(sha256_of_file(path.string()));
}

}  // namespace
}  // namespace frl
