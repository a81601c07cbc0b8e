/*
 * Chooses, from a shader description's flags, which numbered pieces a pixel shader's source is put
 * together from. The two GeneratePixelShaderSource functions reset a feature record in a guest
 * stack frame, let the sampler and stage selections add to its six lists, and hand the lists to
 * the generator. Lists 1, 3, 4 and 5 are sets of ids; lists 2 and 6 are sequences whose order and
 * repeats count, since an entry there can be several words long. Sampler selections come first,
 * because later steps read the sampler kinds and stage flags they leave in the record.
 */
#include "port/game/render/shader_gen/pixel_feature_selection.h"

#include <array>

#include "port/game/render/shader_gen/pixel_shader_generator.h"
#include "port/game/render/shader_gen/pixel_shader_text.h"
#include "port/game/render/shader_gen/shader_feature_record.h"
#include "port/game/render/shader_gen/shader_generators.h"
#include "port/game/render/shaders/shader_cache.h"

namespace {

// The description's words as the passes read them.
struct Inputs {
  u32 pf;  // the parameter block's flag word (0 without a block)
  u32 p60;
  u32 f;  // the vertex format
  u32 k;
  u32 c;
  u32 s;
  // Four bits a stage, the kind in the lowest three: 0x31 is kind 1 at stage 0 and kind 3 at stage
  // 1.
  u32 t;
  u32 u;
  u32 w;
  u32 n;
};

Inputs Read(u32 description) {
  const ShaderDescription& d = *Translate<ShaderDescription>(description);
  // The values fill Inputs in the order of its fields. All of them are u32, so a field moved on
  // one side only would still compile and silently swap two inputs.
  return {PixelShaderGenerator::ParameterBlockWord(description, 68),
          PixelShaderGenerator::ParameterBlockWord(description, 60),
          d.parameters,
          d.flags,
          d.vertexKind,
          d.featureBits,
          d.stageFields,
          d.stageBitPairs,
          d.modeWord,
          d.floatCount};
}

u32 StageKind(u32 t, u32 s) { return (t >> (4 * s)) & 7; }

bool AnyActive(u32 t) {
  for (u32 s = 0; s < 8; ++s) {
    if (StageKind(t, s) != 0) return true;
  }
  return false;
}

class Record {
 public:
  // Binds the address without clearing the record, so it can be made before Start resets the
  // memory it refers to.
  explicit Record(u32 address) : address_(address), r_(*Translate<PixelFeatureRecord>(address)) {}
  void Id(u32 id) const { IdSet::InsertIfAbsent(PixelFeatureRecord::List(address_, 1), id); }
  void L3(u32 id) const { IdSet::InsertIfAbsent(PixelFeatureRecord::List(address_, 3), id); }
  void L4(u32 id) const { IdSet::InsertIfAbsent(PixelFeatureRecord::List(address_, 4), id); }
  void L5(u32 id) const { IdSet::InsertIfAbsent(PixelFeatureRecord::List(address_, 5), id); }
  void Body(std::initializer_list<u32> words) const {
    for (u32 w : words) IdSet::Append(PixelFeatureRecord::List(address_, 6), w);
  }
  void Binding(u32 a, u32 b, u32 c) const {
    for (u32 w : {a, b, c}) IdSet::Append(PixelFeatureRecord::List(address_, 2), w);
  }
  PixelFeatureRecord& fields() const { return r_; }
  u32 address() const { return address_; }

 private:
  u32 address_;
  PixelFeatureRecord& r_;
};

void StageFlagFeatures(const Record& r) {
  // Has to run after the last SelectPixelSamplerFeatures call, which sets these flags; stage 3
  // gives id 23.
  for (u32 k = 0; k < 8; ++k) {
    if (r.fields().stageFlags[k] != 0) r.Id(20 + k);
  }
}

// Generate with the record's lists, then the kept copy of the normalised
// list 1 and list 2.
void GenerateAndKeep(u32 record, u32 description, u32 output) {
  PixelFeatureRecord& rec = *Translate<PixelFeatureRecord>(record);
  const u32 list1 = record + offsetof(PixelFeatureRecord, list1);
  // Taken before the generator runs, but the generator is still given the old count1. The record
  // gets the new count only afterwards, for KeepPixel.
  const u32 kept = PixelShaderGenerator::NormalisedCount(list1, rec.count1);
  PixelShaderGenerator::CallGenerate(
      rec.count1, list1, rec.count2, record + offsetof(PixelFeatureRecord, list2), rec.count3,
      record + offsetof(PixelFeatureRecord, list3), rec.count4, record + offsetof(PixelFeatureRecord, list4),
      rec.count5, record + offsetof(PixelFeatureRecord, list5), static_cast<s32>(u32{rec.textureCoordinateCount}),
      rec.count6, record + offsetof(PixelFeatureRecord, list6), description, output);
  rec.count1 = kept;
  PersistedFeatureList::KeepPixel(record, output);
}

void Start(u32 record, u32 description) {
  PixelFeatureRecord::Reset(record);
  PixelFeatureRecord::SetUpTextureCoordinates(record, description);
}

}  // namespace

// guest 0x823C6988
void SelectPixelSamplerFeatures(u32 description, u32 n, u32 record) {
  // The first walk records a binding for each word with a kind 6 operand, the second gathers the
  // slots in q. A set without words still adds its entry 46.
  const Record r(record);
  const Inputs in = Read(description);
  const PixelShaderGenerator::ParameterArray array = PixelShaderGenerator::ReadParameterArray(description, n);
  std::array<u8, 8> q;
  q.fill(0xFF);
  for (u32 k = 0; k < array.count; ++k) {
    const u32 e = Load<u32>(array.address + 4 * k);
    const u32 ka = e & 0xF;
    const u32 xa = (e >> 4) & 0xFF;
    const u32 kb = (e >> 12) & 0xF;
    const u32 xb = (e >> 16) & 0xFF;
    if (ka == 6 || kb == 6) {
      u32 v = 0;
      // Values 4 and 9 pack to 0x04050609: three consecutive numbers for the first operand, then
      // the second operand's in the low byte. An operand of another kind leaves its bytes 0.
      if (ka == 6) v = xa << 24 | (xa + 1) << 16 | (xa + 2) << 8;
      if (kb == 6) v |= xb;
      r.Binding(104, n << 16 | k, v);
    }
  }
  for (u32 k = 0; k < array.count; ++k) {
    const u32 e = Load<u32>(array.address + 4 * k);
    const u32 ka = e & 0xF;
    const u32 xa = (e >> 4) & 0xFF;
    const u32 kb = (e >> 12) & 0xF;
    const u32 xb = (e >> 16) & 0xFF;
    // Samplers and stages are eight: an index past them marks nothing.
    if (((ka >= 1 && ka <= 5) || ka == 10) && xa < 8) q[xa] = static_cast<u8>(ka);
    if (kb >= 2 && kb <= 5 && xb < 8) q[xb] = static_cast<u8>(kb);
    if ((e & 0x10000000) && xb < 8) r.fields().stageFlags[xb] = 1;
  }
  std::array<u32, 8> listed{};
  u32 m = 0;
  for (u32 i = 0; i < 8; ++i) {
    if (q[i] == 0xFF) continue;
    // samplerKinds lasts from call to call on one record, so a sampler that an earlier set used
    // gets no second entry here. Its kind is still replaced, and it is still listed for this set.
    if (r.fields().samplerKinds[i] == 0xFF) {
      if (q[i] == 10) {
        if (in.k & 0x1000) {
          r.Body({37, i});
          r.L5(11 + i);
        } else {
          r.Body({78, i});
        }
      } else {
        // The byte splits into a number and a low flag: 5 becomes 2 and 1. Without a vertex format
        // both are 0.
        const u32 u = in.f != 0 ? Load<u8>(in.f + 9 + 3 * i) : 0;
        r.L5(i);
        r.Body({40, i, u >> 1, u & 1, (in.pf >> (20 + i)) & 1});
      }
    }
    r.fields().samplerKinds[i] = q[i];
    listed[m++] = i;
  }
  // Slots 1 and 4 of set 0 become 46, 0, 2, 1, 4. The count goes ahead of the slots because
  // EmitBodyEntry finds the entry's end by it.
  r.Body({46, n, m});
  for (u32 j = 0; j < m; ++j) r.Body({listed[j]});
}
GUEST_FUNCTION(0x823C6988, SelectPixelSamplerFeatures);

// guest 0x823C6EB0
void SelectPixelStageFeatures(u32 description, u32 record) {
  const Record r(record);
  const Inputs in = Read(description);
  PixelFeatureRecord& f = r.fields();
  const u32 k = in.k;
  const bool h = ShaderDescription::HasStageKind1(description) != 0;
  u32 n = 0;
  for (u32 s = 0; s < 8; ++s) n += StageKind(in.t, s) != 0 ? 1 : 0;
  // This is the third parameter of entries 65 and 66, where a nonzero value adds a snippet. Under
  // 0x10000 it is 0, and entries 87 and 88 follow them instead.
  const u32 x = (k & 0x1) && !(k & 0x10000) ? 1 : 0;
  const auto u_of = [&](u32 s) { return (in.u >> (2 * s)) & 3; };

  r.Id(7);
  r.Body({63});
  if (h || (k & 0x4000)) r.Body({(k & 0x8) ? 117u : 99u});
  if (!(k & 0x100000)) r.Body({62});
  if (k & 0x20000) {
    r.Body({108});
    r.Id(15);
    r.Body({106});
  }
  if (k & 0x4000) {
    r.Id(13);
    r.Id(19);
    r.Body({47, (k & 0x1) ? 84u : 83u});
    for (u32 s = 0; s < n; ++s) {
      if (StageKind(in.t, s) == 4) f.kind4StageCount = f.kind4StageCount + 1;
    }
  } else {
    u32 a = 0;
    for (u32 s = 0; s < 8; ++s) a += StageKind(in.t, s) == 1 || StageKind(in.t, s) == 2 ? 1 : 0;
    if (a > 0) {
      // The count of stages picks an id from a run of eight that no other kind shares: kinds 1 and
      // 2 together take 29 to 36, kind 5 takes 38 to 45, kind 3 47 to 54, kind 4 56 to 63 and kind
      // 6 74 to 81.
      r.Id(28 + a);
      if (k & 0x1) r.Body({98});
      if (h) {
        r.Id(13);
        r.Body({47});
      }
      u32 i = 0;
      for (u32 s = 0; s < 8; ++s) {
        const u32 kind = StageKind(in.t, s);
        if (kind != 1 && kind != 2) continue;
        // The first stage of these kinds then becomes entry 72 in place of 71, yet i still
        // advances, so the next one is numbered 1.
        if (h && i == 0) {
          r.Body({72, 0});
        } else {
          r.Body({71, i, x});
          if (k & 0x10000) r.Body({86, i});
        }
        ++i;
      }
    }
    u32 b = 0;
    for (u32 s = 0; s < n; ++s) {
      if (StageKind(in.t, s) != 3) continue;
      r.Body({66, b, u_of(s), x});
      if (k & 0x10000) r.Body({88, b, u_of(s)});
      ++b;
    }
    if (b > 0) r.Id(46 + b);
    u32 d = 0;
    for (u32 s = 0; s < n; ++s) {
      if (StageKind(in.t, s) != 4) continue;
      // The count before this stage serves as its number: 0 puts 22 in list 5, 1 puts 23. The
      // closing loop turns the final count into list 3 ids from 19 up.
      const u32 rr = f.kind4StageCount;
      r.L5(22 + rr);
      if (k & 0x10000) {
        r.Body({67, d, u_of(s), 0, 89, rr});
      } else {
        r.Body({67, d, u_of(s), x, rr});
      }
      f.kind4StageCount = rr + 1;
      f.wordA = f.wordA + 1;
      ++d;
    }
    if (d > 0) r.Id(55 + d);
    u32 c = 0;
    for (u32 s = 0; s < n; ++s) {
      if (StageKind(in.t, s) != 5) continue;
      r.Body({65, c, u_of(s), x});
      if (k & 0x10000) r.Body({87, c, u_of(s)});
      ++c;
    }
    if (c > 0) r.Id(37 + c);
    u32 e = 0;
    for (u32 s = 0; s < 8; ++s) {
      if (StageKind(in.t, s) == 6) r.Body({109, e++});
    }
    if (e > 0) r.Id(73 + e);
  }
  if (k & 0x800) {
    r.Id(11);
    r.Body({69});
  }
  // The list's capacity bounds a count that a caller left high.
  for (u32 i = 0; i < f.kind4StageCount && i < kPixelFeatureListCapacity; ++i) r.L3(19 + i);
}
GUEST_FUNCTION(0x823C6EB0, SelectPixelStageFeatures);

// guest 0x823C9300
void GeneratePixelShaderSourceA(u32 description, u32 output) {
  GuestStackFrame frame(sizeof(PixelFeatureRecord));
  const u32 record = frame.address();
  const Record r(record);
  const Inputs in = Read(description);
  Start(record, description);
  // One id for each step of four floats: 1 to 4 give 83, 5 gives 84. The zero test keeps n - 1
  // from wrapping.
  if (in.n != 0) r.Id(((in.n - 1) >> 2) + 83);
  r.Id(0);
  SelectPixelSamplerFeatures(description, 0, record);
  SelectPixelSamplerFeatures(description, 2, record);
  r.Body({80});
  StageFlagFeatures(r);
  if ((in.s & 0x8) || in.w != 0 || (in.k & 0x08000000)) {
    r.L3(17);
    r.Body({(in.k & 0x100000) ? 97u : 74u});
  }
  GenerateAndKeep(record, description, output);
}
GUEST_FUNCTION(0x823C9300, GeneratePixelShaderSourceA);

// guest 0x823C7D98
void GeneratePixelShaderSourceB(u32 description, u32 output) {
  GuestStackFrame frame(sizeof(PixelFeatureRecord));
  const u32 record = frame.address();
  const Record r(record);
  const Inputs in = Read(description);
  const u32 k = in.k;
  const u32 pf = in.pf;
  const bool active = AnyActive(in.t);
  // Append keeps repeats, so e and f remember that entries 32 and 102 are already in the body.
  bool e = false;
  bool f = false;
  Start(record, description);
  if (in.n != 0) r.Id(((in.n - 1) >> 2) + 83);
  r.Id(0);
  if (k & 0x1000) {
    r.L3(0);
    if (k & 0x20) {
      r.L3(2);
      SelectPixelSamplerFeatures(description, 5, record);
      r.Body({60});
    }
    if (k & 0x000D0181) {
      r.Body({61});
      r.L3(1);
      r.Id(5);
      r.Body({64});
    } else if (k & 0x24000) {
      r.L3(1);
    }
    if (k & 0x04000000) {
      r.L3(16);
      r.Id(6);
      r.Id(3);
      r.Id(4);
      r.L4(1000002);
      r.Body({32, 120});
      e = true;
    }
  }
  if ((k & 0x00050101) || (pf & 0x2)) r.Body({38});
  if (k & 0x2) {
    // The first of the three bits found in this order wins. Each puts a fixed body in place of
    // operation set 0, whose samplers are then not selected.
    if (k & 0x40000000) {
      r.Id(18);
      r.Body({110});
      for (u32 id : {0u, 1u, 2u, 3u, 4u, 5u}) r.L5(id);
    } else if (k & 0x10000000) {
      r.Id(16);
      r.Body({111});
      for (u32 id : {0u, 1u, 2u}) r.L5(id);
    } else if (k & 0x20000000) {
      r.Id(17);
      r.Body({112});
      for (u32 id : {0u, 1u, 2u}) r.L5(id);
    } else {
      SelectPixelSamplerFeatures(description, 0, record);
    }
    if ((k & 0x1000) && (pf & 0x4)) r.L3(31);
    if (pf & 0x4) r.Body({116});
    r.Body({75});
  } else {
    r.Body({76});
  }
  if (k & 0x8) SelectPixelSamplerFeatures(description, 1, record);
  if ((k & 0x400) || (pf & 0x1)) r.Body({31});
  if ((k & 0x4200) && !e) r.Body({32});
  if (k & 0x80000) SelectPixelSamplerFeatures(description, 3, record);
  if ((k & 0x100000) || ((k & 0x1000) && !(k & 0x10) && (active || (k & 0x4000)))) {
    if ((k & 0x1000) && ((k & 0x40) || in.w != 0)) {
      r.L3(15);
      r.Body({34});
    }
    r.Body({35});
    if ((k & 0x1) || (k & 0x10000)) {
      r.Body({36});
      SelectPixelSamplerFeatures(description, 4, record);
    }
    // Counts the samplers in use from 0 up to the first gap: 0, 1 and 3 in use give 2. The sampler
    // selections have all run by now, and the result must be stored before
    // SelectPixelStageFeatures, which adds to wordA for the kind 4 stages it gives an entry 67.
    u32 leading = 0;
    while (leading < 8 && r.fields().samplerKinds[leading] != 0xFF) ++leading;
    r.fields().wordA = leading;
    SelectPixelStageFeatures(description, record);
    if (k & 0x4) {
      if ((in.p60 & 0xF000) != 0xB000) r.Id(9);
      r.Body({77});
    }
    r.Body({53});
  } else if (!active && !(k & 0x10)) {
    r.Body({59});
  }
  if ((in.s & 0x8) || in.w != 0) {
    r.L3(17);
    r.Body({(k & 0x100000) ? 97u : 74u});
  }
  if (k & 0x8) r.Body({57});
  if (k & 0x80000) {
    r.Id(10);
    r.Body({93});
    if (((k & 0x200) && active) || (k & 0x4000)) r.Body({94});
    r.Body({95});
  }
  if (in.c & 0x20) {
    r.L3(30);
    r.Body({70});
  }
  if ((k & 0x1000) && (active || (k & 0x4000)) && ((k & 0x1) || (k & 0x10000))) {
    r.L5(35);
    r.Body({58});
  }
  if (k & 0x10000000) r.Body({113});
  r.L5(33);
  if ((k & 0x4600) || (pf & 0x1)) r.L3(16);
  if (((k & 0x200) && active) || (k & 0x4000)) r.L3(18);
  if (k & 0x400) {
    r.Id(2);
    r.Body({33});
  }
  if ((k & 0x4600) || (pf & 0x1)) r.Id(6);
  if (k & 0x4200) r.Id(4);
  StageFlagFeatures(r);
  if (pf & 0x1) r.Body({85});
  if (pf & 0x2) {
    const u32 v = pf >> 28;
    r.Id(3);
    r.L3(14);
    r.Body({102});
    r.L5(v);
    r.Body({103, v});
    r.Id(12);
    r.Body({114});
    f = true;
  }
  if (k & 0x800000) {
    r.Id(6);
    r.L3(16);
    // Entry 31 is already in the body when either flag of this test is set, so it is added only in
    // the other case.
    if (!((k & 0x400) || (pf & 0x1))) r.Body({31});
    r.Body({115});
  }
  if (k & 0x200000) {
    if (!f) {
      r.Id(3);
      r.L3(14);
      r.Body({102});
    }
    r.L5(36);
    r.Id(8);
    r.Body({101});
  }
  if (k & 0x10) r.Body({105});
  if (k & 0x1000000) {
    r.L4(1000001);
    r.Body({118});
  }
  GenerateAndKeep(record, description, output);
}
GUEST_FUNCTION(0x823C7D98, GeneratePixelShaderSourceB);

// guest 0x823C6DE0
u32 ForwardPixelGeneratorSlot16(u32 a, u32 b, u32 c, u32 d) {
  // A routine found in slot 16 decides the answer; it gets the object first, then the caller's
  // four arguments.
  const u32 self = kPixelShaderGeneratorObject;
  if (const u32 target = GeneratorSlotRoutine(self, 16); target != 0) {
    return GuestCall<u32>(target, self, a, b, c, d);
  }
  // The port's generator has no table: the operation there only answers
  // its object, as the family's no-argument operations do.
  return self;
}
GUEST_FUNCTION(0x823C6DE0, ForwardPixelGeneratorSlot16);
