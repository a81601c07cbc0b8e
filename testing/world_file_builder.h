#pragma once

// Builder of the node family's world files: the "TurD" frame around a
// little-endian payload (version, magic, header, cell, node and settings
// sections). Every field starts at a value that loads; tests change the
// fields they are about, and the frame fields make damaged files.

#include <optional>
#include <string>
#include <vector>

#include "kit/core/types.h"

namespace orv::testing {

struct WorldNodeRecord {
  tol::u8 kind = 0;
  tol::u8 classByte = 0;  // kind 1: the style; kind 2: class << 2 | variant
  tol::u8 direction = 3;
  tol::u8 row = 0;
  tol::u8 column = 0;
  std::string name;
  // The node's class data, as the file holds it.
  std::vector<tol::u8> data;
};

struct WorldFileFields {
  tol::u8 version = 20;
  tol::u16 magic = 0x1234;

  tol::u32 columns = 4;
  tol::u32 rows = 3;
  tol::u8 flags[5] = {0, 0, 0, 0, 0};
  tol::u32 margins[4] = {0, 0, 0, 0};  // left, top, right, bottom

  std::vector<tol::u32> goals;
  std::vector<tol::u32> extras;
  // Per cell; a missing array is written as zeros of the header's cell
  // count (columns / 2 * (2 * rows - 1)).
  std::vector<tol::u8> cellFlags;
  std::vector<tol::u8> exitMasks;
  std::vector<tol::u8> entryMasks;
  std::vector<tol::u8> routeStates;
  std::vector<tol::u32> distances;
  tol::u32 mapWords[4] = {0, 0, 0, 0};

  std::vector<WorldNodeRecord> nodes;
  // Written in place of the counts the records give.
  std::optional<tol::u32> nodeCount;
  std::optional<std::vector<tol::u8>> kindCounts;
  tol::u8 linkCapacity = 8;

  tol::s32 timeLimit = 0;
  tol::u8 settingBytes[7] = {0, 0, 0, 0, 0, 0, 0};
  tol::u8 settingFlag = 0;
  tol::u32 settingWords[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  tol::u8 pairBytes[4] = {0, 0, 0, 0};

  // Damage: payload bytes added or cut at its end, the frame length written
  // instead of the payload's, other tags, bytes after the end tag, the whole
  // file cut short.
  std::vector<tol::u8> payloadTail;
  tol::u32 payloadCut = 0;
  std::optional<tol::u32> frameLength;
  std::string startTag = "TurD";
  std::string endTag = "EOFM";
  std::vector<tol::u8> afterFrame;
  tol::u32 fileCut = 0;
};

tol::u32 WorldCellCount(const WorldFileFields& fields);
// The payload alone and the whole framed file.
std::vector<tol::u8> WorldPayload(const WorldFileFields& fields);
std::vector<tol::u8> WorldFile(const WorldFileFields& fields);

// Little-endian pieces of class data.
void AppendWorldU32(std::vector<tol::u8>& out, tol::u32 value);
std::vector<tol::u8> WorldWords(const std::vector<tol::u32>& words);

}  // namespace orv::testing
