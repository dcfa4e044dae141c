#pragma once
// The archive volume format, for the reader, the writer, the extractor and
// the tests' hand-made volumes. All numbers are little-endian; offsets count
// from the start of the file.
//
// A volume is, in file order:
//   the header      HeaderSize bytes at offset 0 (fields below);
//   the data area   from DataAreaOffset: the stored data of every file entry,
//                   one block after the other without gaps, in the order the
//                   entry records appear in the tree;
//   the entry tree  at the header's root offset, to the end of the file: the
//                   root entry record, which holds all others nested inside.
#include <cstddef>
#include <cstdint>

#include "platform/fs.h"

namespace vks::pak::format {

// ---------------------------------------------------------------- header

constexpr uint64_t HeaderSize = 48;

// Offset of each header field.
enum HeaderField : size_t {
  HeaderVersion = 0,       // u32: Version
  HeaderProduct = 4,       // 4 ASCII bytes: Product
  HeaderRevision = 8,      // u32: Revision (another one is only warned about)
  HeaderEncryption = 12,   // u32: 0, the only value readable
  HeaderCompression = 16,  // u32: volume-wide mark, 0 to MaxHeaderCompression;
                           //      each entry says whether its data is compressed
  HeaderReserved = 20,     // u32: 0, not read
  HeaderDataOffset = 24,   // u64: start of the data area, DataAreaOffset
  HeaderRootOffset = 32,   // u64: offset of the root entry record
  HeaderVolumeSize = 40,   // u64: size of the whole file
};

constexpr uint32_t Version = 1;
constexpr char Product[4] = {'K', '3', 'V', '0'};
constexpr uint32_t Revision = 0;
constexpr uint32_t MaxHeaderCompression = 2;
// The header's compression mark as our writer writes it.
constexpr uint32_t WrittenHeaderCompression = 1;
constexpr uint64_t DataAreaOffset = HeaderSize;

// ---------------------------------------------------------------- entry records
//
// A name in the tree: u32 length N, N bytes of text, then one 0 byte only
// when N > 0 (an empty name is the four length bytes alone).
//
// One record per file, deleted marker or folder, fields in this order:
//   Attributes      u32     entry attribute bits (below); absent for the root,
//                           whose attributes are RootAttributes
//   EntryName       name    bare name, no path; empty for the root
//   DataOffset      u64     files and markers: where the stored data starts
//                           (0 for a marker)
//   Created         u64     FILETIME (100 ns units since 1601-01-01 UTC)
//   Accessed        u64     FILETIME
//   Modified        u64     FILETIME
//   FileAttributes  u32     the source's attributes (SourceAttributeMask) | AttrPacked
//   Encryption      u32     files and markers: 0
//   Compression     u32     files and markers: EntryStored or EntryZlib
//   StoredSize      u32     files and markers: bytes in the data area
//   Size            u32     files and markers: bytes of the source file
//   ChildCount      u32     folders: number of child records that follow,
//                           each a complete record beginning with Attributes
// An entry is a folder when its Attributes hold AttrDirectory. A zlib entry's
// data is one zlib stream (RFC 1950) of StoredSize bytes inflating to Size.

// Attribute bits; Attributes and FileAttributes use the same values: a
// file's attribute bits on disk and the format's own.
using fs::AttrReadOnly;
using fs::AttrHidden;
using fs::AttrSystem;
using fs::AttrDirectory;
using fs::AttrArchive;
using fs::AttrNormal;
using fs::AttrNotContentIndexed;
constexpr uint32_t AttrCompressed = 0x800;  // the entry's data is compressed
constexpr uint32_t AttrEncrypted = 0x4000;
constexpr uint32_t AttrDeleted = 0x8000;    // a deleted marker: the file of that path is removed
constexpr uint32_t AttrPacked = 0x20000;    // set in every record written into a volume
constexpr uint32_t AttrStoreUncompressed = 0x40000;

// Every bit above but AttrNotContentIndexed; others in a record are warned about.
constexpr uint32_t AllowedAttributes = AttrReadOnly | AttrHidden | AttrSystem | AttrDirectory | AttrArchive |
                                       AttrNormal | AttrCompressed | AttrEncrypted | AttrDeleted | AttrPacked |
                                       AttrStoreUncompressed;
constexpr uint32_t RootAttributes = AttrPacked | AttrDirectory;
// A new writer entry's Attributes.
constexpr uint32_t DefaultEntryAttributes = 0;
// The source attributes a file entry's Attributes keep: read-only, hidden,
// system, archive.
constexpr uint32_t FileAttributeMask = AttrReadOnly | AttrHidden | AttrSystem | AttrArchive;
// The source attributes FileAttributes keeps: those and folder and normal.
constexpr uint32_t SourceAttributeMask = FileAttributeMask | AttrDirectory | AttrNormal;
static_assert(AllowedAttributes == 0x6C8B7 && FileAttributeMask == 0x27 && SourceAttributeMask == 0xB7);

// Values of a record's Compression.
constexpr uint32_t EntryStored = 0;
constexpr uint32_t EntryZlib = 2;

// Our writer stores files below this size as they are.
constexpr uint32_t MinCompressedSize = 65536;

}  // namespace vks::pak::format
