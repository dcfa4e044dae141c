// The site's connection text is outside input: cleaning, deciphering and
// splitting take any bytes, and the cipher's round trip holds for them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/online/Cipher.h"
#include "core/online/ModDatabase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint16_t key = static_cast<uint16_t>(data[0] | (data[1] << 8));
  const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  const vks::online::ConnectionText parsed = vks::online::readConnectionText(text, key);
  const auto& f = parsed.fields;
  if (f.host.find(';') != std::string::npos || f.db.find(';') != std::string::npos) std::abort();
  if (Decrypt(Encrypt(text, key), key) != text) std::abort();
  const std::string cipher = Encrypt(text, key);
  if (cipher.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/") !=
      std::string::npos)
    std::abort();
  return 0;
}
