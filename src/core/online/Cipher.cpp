/*
 * Turns text into printable cipher text and back in two stages: EncryptStream xors each byte with
 * the key's high byte and feeds the output byte into the next key, then EncodeText packs each 3
 * bytes into 4 characters of Alphabet. Decrypt runs the stages in reverse, so the same key must be
 * used both ways.
 */
#include "core/online/Cipher.h"

#include <algorithm>
#include <array>

namespace vks::online {

namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<uint8_t, 256> makeInverseAlphabet() {
  std::array<uint8_t, 256> table{};
  // Characters outside the alphabet stay 0 here, so DecodeGroup reads them as value 0.
  for (uint8_t value = 0; value < 64; ++value) table[static_cast<uint8_t>(Alphabet[value])] = value;
  return table;
}

constexpr std::array<uint8_t, 256> InverseAlphabet = makeInverseAlphabet();

uint16_t nextKey(uint16_t key, uint8_t cipherByte) {
  return static_cast<uint16_t>((uint32_t(key) + cipherByte) * CipherMultiplier + CipherAddend);
}

}  // namespace

std::string EncryptStream(const std::string& text, uint16_t key) {
  std::string out = text;
  for (char& c : out) {
    c = static_cast<char>(static_cast<uint8_t>(c) ^ (key >> 8));
    // The key advances with the cipher byte, which DecryptStream also sees, so both follow the
    // same key sequence.
    key = nextKey(key, static_cast<uint8_t>(c));
  }
  return out;
}

std::string DecryptStream(const std::string& text, uint16_t key) {
  std::string out = text;
  for (char& c : out) {
    const auto cipherByte = static_cast<uint8_t>(c);
    c = static_cast<char>(cipherByte ^ (key >> 8));
    key = nextKey(key, cipherByte);
  }
  return out;
}

std::string EncodeGroup(const std::string& bytes) {
  uint32_t v = 0;
  for (size_t i = 0; i < bytes.size() && i < 3; ++i) v |= uint32_t(static_cast<uint8_t>(bytes[i])) << (8 * i);
  std::string out;
  // n bytes give n+1 characters: one byte 0x41 gives v = 65, whose low six bits 1 and next six
  // bits 1 both pick B, so BB.
  const size_t chars = bytes.empty() ? 0 : std::min<size_t>(bytes.size(), 3) + 1;
  for (size_t i = 0; i < chars; ++i) out += Alphabet[(v >> (6 * i)) & 63];
  return out;
}

std::string DecodeGroup(const std::string& chars) {
  uint32_t v = 0;
  for (size_t i = 0; i < chars.size() && i < 4; ++i)
    v |= uint32_t(InverseAlphabet[static_cast<uint8_t>(chars[i])]) << (6 * i);
  std::string out;
  // A lone trailing character yields no byte; BB decodes back to 65.
  const size_t bytes = chars.size() < 2 ? 0 : std::min<size_t>(chars.size(), 4) - 1;
  for (size_t i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

std::string EncodeText(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() / 3 * 4 + 3);
  for (size_t at = 0; at < bytes.size(); at += 3) out += EncodeGroup(bytes.substr(at, 3));
  return out;
}

std::string DecodeText(const std::string& text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  for (size_t at = 0; at < text.size(); at += 4) out += DecodeGroup(text.substr(at, 4));
  return out;
}

}  // namespace vks::online

std::string Encrypt(const std::string& text, uint16_t key) {
  return vks::online::EncodeText(vks::online::EncryptStream(text, key));
}

std::string Decrypt(const std::string& cipherText, uint16_t key) {
  return vks::online::DecryptStream(vks::online::DecodeText(cipherText), key);
}
