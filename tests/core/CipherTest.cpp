// The database text cipher: its text encoding, fixed vectors that pin the key
// constants of stored data, and round trips under every key.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/online/Cipher.h"

using namespace vks::online;

namespace {

bool onlyAlphabet(const std::string& text) {
  for (char c : text)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/') return false;
  return true;
}

std::string allBytes() {
  std::string text;
  for (int b = 0; b < 256; ++b) text += static_cast<char>(b);
  return text;
}

}  // namespace

TEST(Cipher, TextEncodingPutsLowBitsFirst) {
  const struct { std::string bytes, text; } cases[] = {
      {"", ""}, {"a", "hB"}, {"ab", "hJG"}, {"abc", "hJ2Y"}, {"abca", "hJ2YhB"}};
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeText(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(DecodeText(c.text), c.bytes) << c.text;
  }
}

TEST(Cipher, LengthsFollowTheGroups) {
  const size_t expected[] = {0, 2, 3, 4, 6, 7, 8};
  for (size_t n = 0; n < std::size(expected); ++n)
    EXPECT_EQ(Encrypt(std::string(n, 'x'), 1234).size(), expected[n]) << n;
}

TEST(Cipher, FixedVectorsOfStoredData) {
  // Written once with the key-update constants 52845 and 22719; data already on
  // the site, in the users table and in settings files depends on them.
  EXPECT_EQ(Encrypt("127.0.0.1;3306;vks;secret;vks_mods", DefaultConnectionTextKey),
            "yN9O7hkMPnLCICj9oWy0EnGHsvIxrlG6O1PPidhGDvUXyC");
  EXPECT_EQ(Encrypt("disabled", DefaultConnectionTextKey), "n4QhEYV1jLM");
  EXPECT_EQ(Decrypt("CUtVnZ4gdDp8", DefaultPasswordKey), "password1");
}

TEST(Cipher, RoundTripsUnderEveryKey) {
  const std::string texts[] = {"", "a", std::string("\0\0\x01\xff", 4), "host;3306;user;pass;db",
                               std::string("\xc3\xa4\x80\x7f\0z", 6)};
  for (uint32_t key = 0; key <= 0xFFFF; ++key) {
    for (const auto& text : texts) {
      const std::string cipher = Encrypt(text, static_cast<uint16_t>(key));
      ASSERT_TRUE(onlyAlphabet(cipher)) << key;
      ASSERT_EQ(Decrypt(cipher, static_cast<uint16_t>(key)), text) << key;
    }
  }
}

TEST(Cipher, RoundTripsLongAndBinaryTexts) {
  std::mt19937 random(7);
  std::string longest(65535, '\0');
  for (char& c : longest) c = static_cast<char>(random());
  for (uint16_t key : {0, 1, 17291, 31457, 29374, 39514, 65535}) {
    EXPECT_EQ(Decrypt(Encrypt(allBytes(), key), key), allBytes());
    EXPECT_EQ(Decrypt(Encrypt(longest, key), key), longest);
  }
}

TEST(Cipher, FirstByteDependsOnlyOnTheKeysHighByte) {
  EXPECT_EQ(Encrypt("Q", 0x1200), Encrypt("Q", 0x12FF));
  EXPECT_NE(Encrypt("Q", 0x1200), Encrypt("Q", 0x1300));
  // Later bytes follow the whole key.
  EXPECT_NE(Encrypt("QQ", 0x1200), Encrypt("QQ", 0x12FF));
}

TEST(Cipher, OneChangedCipherByteGarblesTheRest) {
  const std::string plain = "abcdefghijkl";
  std::string stream = EncryptStream(plain, 555);
  stream[2] = static_cast<char>(stream[2] ^ 1);
  const std::string back = DecryptStream(stream, 555);
  EXPECT_EQ(back.substr(0, 2), "ab");
  EXPECT_NE(back.substr(3), plain.substr(3));
}

TEST(Cipher, DecodingToleratesForeignCharacters) {
  // Characters outside the alphabet count as "A".
  for (const char* foreign : {"=", " ", "\n", "\xff"}) {
    std::string text = "hJ2Y";
    text[1] = foreign[0];
    std::string asA = "hA2Y";
    EXPECT_EQ(DecodeText(text), DecodeText(asA)) << int(foreign[0]);
  }
  // A single character after the last full group is ignored; bits above the
  // produced bytes are dropped.
  EXPECT_EQ(DecodeText("hJ2Yx"), "abc");
  EXPECT_EQ(DecodeText("hR"), "a");
  EXPECT_EQ(Decrypt("", 1), "");
}
