#pragma once
// The reversible text cipher of the online mod database: a 16-bit keyed byte
// stream step followed by a 6-bit text encoding (the Base64 alphabet, low bits
// first, no padding). It keeps stored data readable; it protects nothing, as
// the key and constants ship with every copy of the program.
#include <cstdint>
#include <string>

namespace vks::online {

// The key-update constants: k = ((k + c) * Multiplier + Addend) mod 65536.
inline constexpr uint16_t CipherMultiplier = 52845;
inline constexpr uint16_t CipherAddend = 22719;

// The default keys of the four uses (settings in OnlineSettings).
inline constexpr uint16_t DefaultConnectionTextKey = 17291;
inline constexpr uint16_t DefaultFallbackConnectionKey = 31457;
inline constexpr uint16_t DefaultPasswordKey = 29374;
inline constexpr uint16_t DefaultRememberLoginKey = 39514;

std::string EncryptStream(const std::string& text, uint16_t key);
std::string DecryptStream(const std::string& text, uint16_t key);
// 1 to 3 bytes to 2 to 4 characters, and back.
std::string EncodeGroup(const std::string& bytes);
std::string DecodeGroup(const std::string& chars);
std::string EncodeText(const std::string& bytes);
std::string DecodeText(const std::string& text);

}  // namespace vks::online

// Text in, text out; no routine fails.
std::string Encrypt(const std::string& text, uint16_t key);
std::string Decrypt(const std::string& cipherText, uint16_t key);
