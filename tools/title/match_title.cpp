#include "tools/title/match_title.h"

#include <bit>

#include "testing/world_file_builder.h"

namespace orv::title::match {

std::vector<tol::u8> WorldFile() {
  orv::testing::WorldFileFields f;
  f.columns = kColumns;
  f.rows = kRows;
  f.timeLimit = kTimeLimitSeconds;
  // Settings words 8 to 11, the last four the file gives.
  for (tol::u32 i = 0; i < 4; ++i) {
    f.settingWords[5 + i] = std::bit_cast<tol::u32>(kDesignRect[i]);
  }
  orv::testing::WorldNodeRecord marker;
  marker.kind = 0;
  marker.data = {0};
  f.nodes.push_back(marker);
  orv::testing::WorldNodeRecord item;
  item.kind = 1;
  item.classByte = 1;
  item.column = 1;
  item.row = 1;
  f.nodes.push_back(item);
  // Class 3, variant 0: takes units; occupies no cell, holds two.
  orv::testing::WorldNodeRecord taker;
  taker.kind = 2;
  taker.classByte = 3 << 2;
  taker.column = 2;
  taker.row = 1;
  taker.data = {0, 0};
  for (tol::u32 word : {0u, 0u, 2u, 0u, 0u}) {
    orv::testing::AppendWorldU32(taker.data, word);
  }
  f.nodes.push_back(taker);
  return orv::testing::WorldFile(f);
}

std::vector<front_end::File> Files() { return {{kSceneName, WorldFile()}}; }

}  // namespace orv::title::match
