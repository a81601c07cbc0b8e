#include "port/game/script/vm/native_call.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/game/script/vm/vm_test_support.h"

namespace {

using orv::testing::ScopedLogCapture;

using NativeCallRecordTest = VmTest;

// The record's result writers take a plain write where no reference is
// counted; over every kind of old result and new value they leave what the
// value's own setters and assignment leave: the words, the counts of
// strings, the descriptor's calls and the assertions raised.
TEST_F(NativeCallRecordTest, ResultWritersDoWhatTheValuesOwnMethodsDo) {
  RecordingType& recording = RecordingType::Install(image_);
  struct Kind {
    const char* name;
    s32 type;  // -2: a fresh counted string
    u32 payload;
  };
  const Kind kinds[] = {
      {"nil", ScriptType::Nil, 0},
      {"int", ScriptType::Int, 0xFFFFFFF6},
      {"uint", ScriptType::UInt, 7},
      {"float", ScriptType::Float, 0x3FC00000},
      {"static text", ScriptType::StaticString, 0},
      {"counted string", -2, 0},
      {"descriptor value", recording.code, 0xABC0},
      {"broken code", 200, 5},
      {"negative code", -1, 5},
  };
  const u32 text = Text("static");
  // A value of the kind; a counted string holds one reference of a fresh block.
  auto make = [&](const Kind& kind, ScriptValue* v) {
    if (kind.type == -2) {
      *v = ScriptValue{};
      v->SetStringBlock(Block("counted"));
    } else {
      v->payload = kind.type == ScriptType::StaticString ? text : kind.payload;
      v->type = kind.type;
    }
  };
  struct Seen {
    u32 payload;
    s32 type;
    u32 oldCount;
    u32 newCount;
    std::vector<u32> addRefs;
    std::vector<u32> releases;
    size_t messages;
    bool operator==(const Seen&) const = default;
  };
  enum Writer { kInt, kId, kCopy, kCopySelf };
  auto run = [&](const Kind& old_kind, const Kind& new_kind, Writer writer, bool through_record) {
    recording.addRefs.clear();
    recording.releases.clear();
    auto* record = Translate<NativeCallRecord>(image_.Reserve(sizeof(NativeCallRecord), 8));
    *record = NativeCallRecord{};
    ScriptValue* source = Value();
    make(old_kind, &record->result);
    make(new_kind, source);
    const u32 old_block = old_kind.type == -2 ? record->result.payload - ScriptString::kTextOffset : 0;
    const u32 new_block = new_kind.type == -2 ? source->payload - ScriptString::kTextOffset : 0;
    ScopedLogCapture log;
    switch (writer) {
      case kInt:
        through_record ? record->SetResultInt(-5) : record->result.SetInt(-5);
        break;
      case kId:
        through_record ? record->SetResultId(0x80000001) : record->result.SetUInt(0x80000001);
        break;
      case kCopy:
        through_record ? record->SetResultCopy(source) : record->result.Assign(source);
        break;
      case kCopySelf:
        through_record ? record->SetResultCopy(&record->result) : record->result.Assign(&record->result);
        break;
    }
    // Blocks are fresh each run: a string result names which one it holds.
    const u32 payload = record->result.payload;
    const u32 held = old_block != 0 && payload == old_block + ScriptString::kTextOffset   ? 1u
                     : new_block != 0 && payload == new_block + ScriptString::kTextOffset ? 2u
                                                                                          : payload;
    return Seen{held,
                record->result.type,
                old_block != 0 ? ScriptString::Count(old_block) : 0u,
                new_block != 0 ? ScriptString::Count(new_block) : 0u,
                recording.addRefs,
                recording.releases,
                log.Messages().size()};
  };
  for (const Kind& old_kind : kinds) {
    for (Writer writer : {kInt, kId, kCopySelf}) {
      SCOPED_TRACE(std::string(old_kind.name) + " written by " + std::to_string(writer));
      EXPECT_EQ(run(old_kind, kinds[0], writer, true), run(old_kind, kinds[0], writer, false));
    }
    for (const Kind& new_kind : kinds) {
      SCOPED_TRACE(std::string(old_kind.name) + " copied over by " + new_kind.name);
      EXPECT_EQ(run(old_kind, new_kind, kCopy, true), run(old_kind, new_kind, kCopy, false));
    }
  }
}

}  // namespace
