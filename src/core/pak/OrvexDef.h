#pragma once
// Constants of the archive volume format: the header the writer puts at the
// start of a volume and the attribute bits of the entries.
#include <cstdint>

namespace OrvexDef {

constexpr uint32_t Version = 1;
constexpr char Product[4] = {'K', '3', 'V', '0'};
constexpr uint32_t Revision = 0;
constexpr uint32_t DefaultEntryAttributes = 0;
// Read-only, hidden, system, archive: the source attributes a file entry keeps.
constexpr uint32_t FileAttributeMask = 0x27;

// Layout of the 48-byte volume header.
constexpr uint64_t HeaderSize = 48;
constexpr uint64_t DataAreaOffset = 48;
// The header's volume-wide compression mark as the writer writes it.
constexpr uint32_t HeaderCompression = 1;

// Entry attribute bits (the same values serve the source file attributes).
enum : uint32_t {
  AttrReadOnly = 0x1,
  AttrHidden = 0x2,
  AttrSystem = 0x4,
  AttrDirectory = 0x10,
  AttrArchive = 0x20,
  AttrNormal = 0x80,
  AttrCompressed = 0x800,
  AttrNotContentIndexed = 0x2000,
  AttrEncrypted = 0x4000,
  AttrDeleted = 0x8000,
  AttrPacked = 0x20000,
  AttrStoreUncompressed = 0x40000,
};

// Compression values of an entry record.
constexpr uint32_t EntryStored = 0;
constexpr uint32_t EntryZlib = 2;

// Files below this size are stored as they are.
constexpr uint32_t MinCompressedSize = 65536;

}  // namespace OrvexDef
