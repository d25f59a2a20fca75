// The parts of a GIF file that the picture loader checks before Qt decodes it, named once: the
// header with its logical screen, the bytes that start the blocks after it, and an image's
// descriptor with their fields' offsets. All numbers in the file are little-endian.
#pragma once

#include <QtGlobal>

namespace tavik::window::gif {

inline constexpr char kSignature87a[] = "GIF87a";
inline constexpr char kSignature89a[] = "GIF89a";

// The signature, then the logical screen: every frame is decoded onto it, whatever its own size.
// The global colour table, if any, follows.
struct Header {
  static constexpr qsizetype kSignature = 0;  // 6 characters
  static constexpr qsizetype kScreenWidth = 6;
  static constexpr qsizetype kScreenHeight = 8;
  static constexpr qsizetype kFlags = 10;  // the global colour table's
  static constexpr qsizetype kSize = 13;
};

// The first byte of each block after the header.
inline constexpr int kExtension = 0x21;  // a label, then data sub-blocks
inline constexpr int kImage = 0x2C;      // a descriptor, a colour table, a code size, sub-blocks
inline constexpr int kTrailer = 0x3B;    // the end of the file

// An image's descriptor, after its first byte. Its local colour table, if any, follows.
struct ImageDescriptor {
  static constexpr qsizetype kFlags = 8;  // the local colour table's
  static constexpr qsizetype kSize = 9;
};

// A flags byte's colour table: present or not, and its size as 2^(n + 1) colours of 3 bytes.
inline constexpr int kColourTablePresent = 0x80;
inline constexpr int kColourTableSizeBits = 0x07;
inline constexpr qsizetype kColourBytes = 3;

}  // namespace tavik::window::gif
