#pragma once
// Builds zip archives byte by byte, so that tests can make the hostile ones
// no zip tool writes: names with "..", links, sizes that lie, bad CRCs.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vks::test {

struct RawZipEntry {
  std::string name;
  std::string data;
  bool deflate = true;
  uint32_t unixMode = 0100644;          // 0: no Unix attributes (made on Windows)
  int64_t declaredSize = -1;            // -1: the true size
  int64_t declaredCrc = -1;             // -1: the true CRC
};

inline std::string deflateRaw(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline std::string buildZip(const std::vector<RawZipEntry>& entries) {
  auto u16 = [](std::string& s, uint32_t v) { s += char(v & 0xFF); s += char((v >> 8) & 0xFF); };
  auto u32 = [&](std::string& s, uint32_t v) { u16(s, v & 0xFFFF); u16(s, v >> 16); };
  std::string body, central;
  for (const auto& e : entries) {
    std::string stored = e.deflate ? deflateRaw(e.data) : e.data;
    uint32_t crc = e.declaredCrc >= 0 ? uint32_t(e.declaredCrc)
                                      : uint32_t(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
                                                       uInt(e.data.size())));
    uint32_t size = e.declaredSize >= 0 ? uint32_t(e.declaredSize) : uint32_t(e.data.size());
    uint32_t offset = uint32_t(body.size());
    auto common = [&](std::string& s) {
      u16(s, 20); u16(s, 0x800); u16(s, e.deflate ? 8 : 0); u16(s, 0); u16(s, 0x21);
      u32(s, crc); u32(s, uint32_t(stored.size())); u32(s, size); u16(s, uint32_t(e.name.size())); u16(s, 0);
    };
    u32(body, 0x04034b50); common(body); body += e.name; body += stored;
    u32(central, 0x02014b50); u16(central, e.unixMode ? (3 << 8) | 20 : 20); common(central);
    u16(central, 0); u16(central, 0); u16(central, 0); u32(central, e.unixMode << 16); u32(central, offset);
    central += e.name;
  }
  std::string out = body + central;
  u32(out, 0x06054b50); u16(out, 0); u16(out, 0); u16(out, uint32_t(entries.size()));
  u16(out, uint32_t(entries.size())); u32(out, uint32_t(central.size())); u32(out, uint32_t(body.size()));
  u16(out, 0);
  return out;
}

// Bytes that do not compress, so an archive is as large as its contents.
inline std::string noise(size_t n, unsigned seed = 1) {
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
  return s;
}

// A downloaded mod: the folder with its ModName.ini and bytes of noise, stored.
inline std::string modZip(const std::string& folder, size_t bytes = 6000) {
  return buildZip({{folder + "/ModName.ini", "[Main]\r\nName=" + folder + "\r\n"},
                   {folder + "/data/patch.bin", noise(bytes), false}});
}

}  // namespace vks::test
