#pragma once

// The sound definition reader's test fixture: a reader over a recording
// registry, the framework's holders in their words, the framework's
// constants, and helpers that raise the reader's events directly or parse
// a whole document.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "port/game/core/names/name_hash.h"
#include "port/game/sound/definitions/sound_definition_reader.h"
#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/framework/type_names_test_support.h"
#include "port/game/sound/holders/framework_holders.h"
#include "port/game/sound/objects/wave_data.h"
#include "port/game/sound/service/pooled_containers.h"
#include "port/game/sound/service/sound_system.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_registry.h"

namespace sound_definition_test {

namespace def = sound_definition;

// One attribute read with a path of open elements: the path's elements are
// started (after every open one ended), then the attribute's name and value.
struct Event {
  std::vector<std::string> path;
  std::string name;
  std::string value;
};

class SoundDefinitionTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    FillFrameworkTypeWords();
    image_.FloatAt(kFrameworkZero, 0.0f);
    image_.FloatAt(kFrameworkUnit, 1.0f);
    registry_ = std::make_unique<registry_test::RecordingRegistry>(image_);
    table_ = image_.Reserve(sizeof(SoundInstanceTable), 4);
    SoundInstanceTable::Construct(table_);
    Store<u32>(kFrameworkRecordWord, table_);
    records_ = image_.Reserve(sizeof(PooledList), 4);
    PooledList::Init(records_);
    Store<u32>(kPooledListWord, records_);
    collection_ = image_.Reserve(sizeof(ObjectCollection), 4);
    ObjectCollection::Construct(collection_);
    Store<u32>(kFrameUpdateObjectWord, collection_);
    reader_ = image_.Reserve(sizeof(SoundDefinitionReader), 16);
    std::memset(Translate<u8>(reader_), 0xA5, sizeof(SoundDefinitionReader));
    SoundDefinitionReader::Construct(reader_, registry_->address(), kLoader);
  }
  void TearDown() override {
    registry_.reset();
    GuestTest::TearDown();
  }

  SoundDefinitionReader& reader() { return *Translate<SoundDefinitionReader>(reader_); }
  DefinitionReader& base() { return reader().base.base; }
  ServiceObject& registry() { return registry_->record(); }
  std::vector<u32> Registered() { return registry_test::RecordingRegistry::Entries(registry().registered); }
  std::vector<u32> ClassEight() { return registry_test::RecordingRegistry::Entries(registry().classEight); }

  u32 Parse(const std::string& text) {
    return DefinitionReader::Parse(reader_, image_.Bytes(text.data(), static_cast<u32>(text.size())),
                                   static_cast<u32>(text.size()));
  }
  void Start(const std::string& element) { DefinitionReader::DispatchEvent(reader_, 2, image_.Text(element)); }
  void End() { DefinitionReader::DispatchEvent(reader_, 4, 0); }
  void EndAll() {
    while (base().depth > 0) End();
  }
  void Attribute(const std::string& name, const std::string& value) {
    DefinitionReader::DispatchEvent(reader_, 5, image_.Text(name));
    DefinitionReader::DispatchEvent(reader_, 6, image_.Text(value));
  }
  // Opens the path afresh (ending whatever was open, which runs the end
  // handlers), then reads one attribute of its innermost element.
  void Read(const Event& e) {
    EndAll();
    for (const std::string& element : e.path) Start(element);
    Attribute(e.name, e.value);
  }
  // Starts the path without ending what is open.
  void Open(const std::vector<std::string>& path) {
    for (const std::string& element : path) Start(element);
  }

  // A sound-data record of the name in the registry's class-6 list.
  u32 AddWaveData(const std::string& name) {
    const u32 record = image_.Reserve(sizeof(WaveData), 4);
    WaveData::Construct(record);
    Translate<NamedObject>(record)->identifier = NameId(name);
    IndexedList& list = registry().members;
    Store<u32>(list.data + 4 * static_cast<u32>(list.size.value()), record);
    list.size = list.size + 1;
    return record;
  }

  // The point tables handed to the framework's record list.
  std::vector<u32> RecordList() {
    std::vector<u32> out;
    const PooledList& l = *Translate<PooledList>(records_);
    for (s32 i = 0; i < l.count; ++i) out.push_back(PooledList::SeekAt(records_, i));
    return out;
  }
  std::vector<u32> Collection() {
    std::vector<u32> out;
    const u32 list = collection_ + offsetof(ObjectCollection, members);
    for (s32 i = 0; i < Translate<PooledList>(list)->count; ++i) out.push_back(PooledList::SeekAt(list, i));
    return out;
  }
  std::vector<u32> Instances() {
    std::vector<u32> out;
    const SoundInstanceTable& t = *Translate<SoundInstanceTable>(table_);
    for (s32 i = 0; i < t.capacity; ++i) {
      if (const u32 e = Load<u32>(t.slots + 4 * static_cast<u32>(i)); e != 0) out.push_back(e);
    }
    return out;
  }

  static constexpr u32 kLoader = 0x82600100;
  orv::testing::ImageBuilder image_;
  std::unique_ptr<registry_test::RecordingRegistry> registry_;
  u32 table_ = 0;
  u32 records_ = 0;
  u32 collection_ = 0;
  u32 reader_ = 0;
};

inline std::string S(std::string_view v) { return std::string(v); }

}  // namespace sound_definition_test
