/*
 * Translates a shader description's bit fields into the four lists of a ShaderFeatureRecord and
 * hands them to the vertex generator. GenerateVertexShaderSourceA and GenerateVertexShaderSourceB
 * each clear a record on the guest stack, run Select passes on it and finish in GenerateAndKeep.
 * The passes share nothing but that record. Additions to lists 1 to 3 are first checked for
 * repeats, while list 4 is a program of opcodes and their parameter words, so the order of the
 * Body calls is the order of the shader text.
 */
#include "port/game/render/shader_gen/vertex_feature_selection.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <initializer_list>

#include "kit/core/state_reset.h"
#include "port/game/render/shader_gen/shader_feature_record.h"
#include "port/game/render/shader_gen/shader_generators.h"
#include "port/game/render/shader_gen/vertex_shader_generator.h"
#include "port/game/render/shaders/shader_cache.h"

namespace {

// Added to an operation number to form its word in lists 2 and 3: In(8) stores 100000008. The bare
// base starts a declaration.
constexpr u32 kOp = 100000000;

// The description's words as the passes read them.
struct Inputs {
  u32 pf;  // the parameter block's flag word (0 without a block)
  u32 f;   // the vertex format
  u32 k;
  u32 c;
  u32 s;
  u32 t;
  u32 u;
  u32 w;
};

Inputs Read(u32 description) {
  const ShaderDescription& d = *Translate<ShaderDescription>(description);
  const u32 block = d.geometry;
  return {block != 0 ? Load<u32>(block + 68) : 0u,
          d.parameters,
          d.flags,
          d.vertexKind,
          d.featureBits,
          d.stageFields,
          d.stageBitPairs,
          d.modeWord};
}

// A handle on a guest address: copies share one record, and the methods are const because they
// change guest memory, not the handle.
class Record {
 public:
  explicit Record(u32 address) : address_(address) {}
  void Id(u32 id) const { IdSet::InsertIfAbsent(ShaderFeatureRecord::List(address_, 1), id); }
  void In(u32 op) const { IdSet::InsertIfAbsent(ShaderFeatureRecord::List(address_, 2), kOp + op); }
  void Out(u32 op) const { IdSet::InsertIfAbsent(ShaderFeatureRecord::List(address_, 3), kOp + op); }
  // Appends without a check, because parameter words may repeat earlier ones and a dropped repeat
  // would shift everything after it.
  void Body(u32 word) const { IdSet::Append(ShaderFeatureRecord::List(address_, 4), word); }
  void Append(u32 n, u32 word) const { IdSet::Append(ShaderFeatureRecord::List(address_, n), word); }
  // True when the words stand consecutively in list n, at a start s whose
  // last word still lies inside the list.
  bool Holds(u32 n, std::initializer_list<u32> words) const {
    const IdListView list = ShaderFeatureRecord::List(address_, n);
    const u32 count = Load<u32>(list.count);
    const u32 length = static_cast<u32>(words.size());
    for (u32 s = 0; s + length <= count; ++s) {
      u32 j = 0;
      for (u32 word : words) {
        if (Load<u32>(list.array + 4 * (s + j)) != word) break;
        ++j;
      }
      if (j == length) return true;
    }
    return false;
  }
  u32 address() const { return address_; }

 private:
  u32 address_;
};

std::atomic<bool> g_no_format_reported{false};
const tol::StateResetRegistrar kReset("vertex feature selection", [] { g_no_format_reported = false; });

// The declarations of one side: (100000000, 4 or 2, r) per two elements.
void Declarations(const Record& r, u32 n, u32 highest) {
  // The argument is an index, so x is the number of elements. An index of 4 gives x = 5 and the
  // declarations (4, 0), (4, 1) and (2, 2); an index of 0 still gives (2, 0).
  const u32 x = highest + 1;
  u32 number = 0;
  for (u32 i = 0; i < x; i += 2, ++number) {
    const u32 width = i + 1 < x ? 4 : 2;
    if (!r.Holds(n, {kOp, width, number})) {
      r.Append(n, kOp);
      r.Append(n, width);
      r.Append(n, number);
    }
  }
}

// Generate with the record's lists, then the kept copy of the ids
// Generate kept.
void GenerateAndKeep(u32 record, u32 description, u32 output, bool path_a) {
  ShaderFeatureRecord& rec = *Translate<ShaderFeatureRecord>(record);
  const u32 list1 = record + offsetof(ShaderFeatureRecord, list1);
  // Worked out before the call, which is still given the full count1. The count is then set to
  // this number, and that has to happen before KeepVertex gets the record.
  const u32 kept = VertexShaderGenerator::CanonicalCount(list1, rec.count1);
  VertexShaderGenerator::CallGenerate(rec.count1, list1, rec.count2, record + offsetof(ShaderFeatureRecord, list2),
                                      rec.count3, record + offsetof(ShaderFeatureRecord, list3), rec.count4,
                                      record + offsetof(ShaderFeatureRecord, list4), description, output);
  rec.count1 = kept;
  PersistedFeatureList::KeepVertex(record, output, path_a);
}

}  // namespace

// guest 0x823C57A8
void SelectVertexFormatFeatures(u32 record, u32 description) {
  const Inputs in = Read(description);
  if (in.f == 0) {
    if (!g_no_format_reported.exchange(true)) {
      TOL_LOG_WARN(GetCoreLogCategory(), "A vertex shader description has no vertex format; it declares no inputs");
    }
    return;
  }
  const Record r(record);
  const VertexFormat& format = *Translate<VertexFormat>(in.f);
  // An empty format has to leave here, since Declarations would write a two-wide entry into both
  // lists even for a highest index of 0.
  if (format.elements[0].kind == 0xFF) return;
  std::array<std::array<u8, 2>, 8> pairs{};
  u32 pair_count = 0;
  u32 m0 = 0;
  u32 m1 = 0;
  for (u32 e = 0; e < 8; ++e) {
    const VertexFormatElement& element = format.elements[e];
    const u8 b0 = element.kind;
    const u8 b1 = element.usageIndex;
    const u8 b2 = element.extra;
    if (b0 == 0xFF) break;
    // Done before the repeat test, so a repeated element still gets its id, 5 to 12 by position.
    if (format.elementSlots[e] != 0xFF) r.Id(5 + e);
    bool seen = false;
    for (u32 p = 0; p < pair_count; ++p) seen = seen || (pairs[p][0] == b0 && pairs[p][1] == b1);
    if (seen) continue;
    pairs[pair_count++] = {b0, b1};
    m0 = std::max<u32>(m0, b0);
    m1 = std::max<u32>(m1, b1);
    // Opcode 1 has four parameters and opcode 0 a fifth, b2. Kind 5, usage index 3 and no extra
    // append 1, 1, 5, 2, 1: the halves 2 and 1 are the numbers Declarations gives to the pairs
    // that hold elements 5 and 3.
    r.Body(b2 == 0xFF ? 1 : 0);
    r.Body(b1 & 1u);
    r.Body(b0);
    r.Body(b0 >> 1);
    r.Body(b1 >> 1);
    if (b2 != 0xFF) r.Body(b2);
  }
  Declarations(r, 2, m0);
  Declarations(r, 3, m1);
}
GUEST_FUNCTION(0x823C57A8, SelectVertexFormatFeatures);

// guest 0x823C4F58
void SelectVertexFeature35(u32 record, u32 description) {
  const Inputs in = Read(description);
  if ((in.s & 0x200) == 0) return;
  const Record r(record);
  r.Id(35);
  r.In(8);
  r.Body(32);
  // Bit 0x4 counts only together with 0x2: 0x206 yields 32 to 37 in order, 0x202 yields 32, 33, 35
  // and 36, and 0x204 just 32 and 35.
  if (in.s & 0x2) {
    r.Body(33);
    if (in.s & 0x4) r.Body(34);
  }
  r.Body(35);
  if (in.s & 0x2) {
    r.Body(36);
    if (in.s & 0x4) r.Body(37);
  }
}
GUEST_FUNCTION(0x823C4F58, SelectVertexFeature35);

// guest 0x823C51C8
void SelectVertexModeWordFeatures(u32 record, u32 description) {
  const Inputs in = Read(description);
  const u32 w = in.w;
  const u32 k = in.k;
  const Record r(record);
  for (u32 id : {31u, 32u, 3u, 4u, 33u, 34u}) r.Id(id);
  r.Body(2);
  r.In(1);
  r.Body(3);
  if (w & 0x8) {
    r.In(2);
    r.Body(4);
  } else if (w & 0x4) {
    r.In(3);
    r.Body(5);
  }
  if (w & 0x1) {
    r.In(4);
    r.Body(6);
  }
  if (w & 0x2) {
    r.In(5);
    r.Body(7);
  }
  r.In(11);
  r.In(12);
  r.Body(8);
  r.Body((w & 0x2) ? 9 : 10);
  if (w & 0x10) {
    r.In(10);
    r.Body(28);
  }
  r.Out(1);
  r.Out(2);
  if (k & 0x400) r.Out(3);
  r.Body((w & 0x8) ? 19 : 20);
  // The parameter word of the 19 or 20 just appended, not an opcode; EmitList4Entry tests its low
  // bits as p(1).
  r.Body(w);
  if (w & 0x40) {
    r.Id(1);
    r.Body(12);
  }
  // Tells whether 22, 23 or 24 is already in the body. If not, both branches below add 22, so
  // exactly one of the three appears: 0x480 gives 22, 17, 11, 14 here, and 0x200 gives 11, 22, 18,
  // 16.
  u32 h = 1;
  if (w & 0x400) {
    r.Body(22);
  } else if (w & 0x800) {
    r.Body(23);
  } else if (w & 0x1000) {
    r.Body(24);
  } else {
    h = 0;
  }
  if ((w & 0x380) == 0) {
    r.Body(11);
    r.Body(13);
    if (h == 0) r.Body(22);
  } else {
    if (h == 0) {
      r.Id(2);
      r.Body(11);
      r.Body(22);
      r.Body(18);
    } else {
      r.Body(17);
      r.Body(11);
    }
    r.Body((w & 0x80) ? 14 : (w & 0x100) ? 15 : 16);
  }
  r.Body(21);
  if (k & 0x1000) {
    r.In(13);
    r.Out(4);
    r.Body(25);
  }
  if (k & 0x000D4081) {
    r.Out(5);
    r.Body(26);
  }
  if (k & 0x400) r.Body(27);
}
GUEST_FUNCTION(0x823C51C8, SelectVertexModeWordFeatures);

// guest 0x823C50A0
void SelectVertexFeature17(u32 record, u32 description) {
  const Inputs in = Read(description);
  const Record r(record);
  if (in.k & 0x4200) {
    r.Id(17);
    if ((in.k & 0x04000000) == 0) r.Id(1);
    // With a mode word only the ids are recorded, with no operation and no snippet.
    if (in.w != 0) return;
    if ((in.k & 0x04000000) == 0) r.Out(3);
    r.Out(6);
    r.Body(29);
    return;
  }
  if ((in.k & 0x400) == 0 && (in.pf & 0x1) == 0) return;
  // GenerateVertexShaderSourceB handles this bit before the call. It has added id 1 and, without a
  // mode word, snippet 30, which Body would append a second time.
  if (in.k & 0x04000000) return;
  r.Id(1);
  if (in.w != 0) return;
  r.Out(3);
  r.Body(30);
}
GUEST_FUNCTION(0x823C50A0, SelectVertexFeature17);

// guest 0x823C5BD0
void SelectVertexKind4StageFeatures(u32 record, u32 description) {
  const Inputs in = Read(description);
  const Record r(record);
  u32 n = 0;
  // Counts the stages of kind 4: t = 0x404 gives 2. Below, j numbers these stages alone, so it
  // isn't the stage index.
  for (u32 s = 0; s < 8; ++s) n += ((in.t >> (4 * s)) & 7) == 4 ? 1 : 0;
  for (u32 j = 0; j < n; ++j) {
    r.Id(22 + j);
    // The operation is followed by a number, so the two words are looked up as a pair; Out would
    // add the operation word once and leave no place for a second j.
    if (!r.Holds(3, {kOp + 7, j})) {
      r.Append(3, kOp + 7);
      r.Append(3, j);
    }
    r.Body(31);
    r.Body(j);
  }
}
GUEST_FUNCTION(0x823C5BD0, SelectVertexKind4StageFeatures);

// guest 0x823C4CC8
void SelectVertexStageFeatures(u32 record, u32 description) {
  const Inputs in = Read(description);
  const Record r(record);
  r.Body(53);
  r.Out(9);
  u32 a = 0;
  u32 b = 0;
  u32 c = 0;
  // Each group counts from 0 on its own. If the first stages have kinds 1, 3, 5 and pair values 0,
  // 1, 2, and the rest kind 0, the body reads 53, 56, 0, 55, 0, 1, 54, 0, 2, 57.
  for (u32 s = 0; s < 8; ++s) {
    const u32 kind = (in.t >> (4 * s)) & 7;
    const u32 u = (in.u >> (2 * s)) & 3;
    if (kind == 1 || kind == 2) {
      r.Body(56);
      r.Body(a++);
    } else if (kind == 3) {
      r.Body(55);
      r.Body(b++);
      r.Body(u);
    } else if (kind == 5) {
      r.Body(54);
      r.Body(c++);
      r.Body(u);
    }
  }
  // A group adds one id, chosen by how many stages it has: three in the first group give id 56.
  // With eight stages at most, the ranges 54 to 61, 45 to 52 and 36 to 43 can't meet.
  if (a > 0) r.Id(53 + a);
  if (b > 0) r.Id(44 + b);
  if (c > 0) r.Id(35 + c);
  r.Body(57);
}
GUEST_FUNCTION(0x823C4CC8, SelectVertexStageFeatures);

// guest 0x823C64B0
void GenerateVertexShaderSourceA(u32 description, u32 output) {
  GuestStackFrame frame(sizeof(ShaderFeatureRecord));
  const u32 record = frame.address();
  const Record r(record);
  const Inputs in = Read(description);
  ShaderFeatureRecord::Clear(record);
  r.Id(0);
  if (in.w == 0) r.Body(38);
  SelectVertexFormatFeatures(record, description);
  if ((in.s & 0x2) && in.w == 0) {
    r.In(6);
    r.Out(4);
    r.Body(39);
    if (in.s & 0x4) {
      r.In(7);
      r.Out(8);
      r.Body(40);
    }
  }
  SelectVertexFeature35(record, description);
  if (in.w != 0) SelectVertexModeWordFeatures(record, description);
  if (in.s & 0x2) {
    r.Body(45);
    if (in.s & 0x4) r.Body(47);
  }
  if (in.w == 0) r.Body(41);
  if ((in.s & 0x8) || (in.k & 0x08000000)) {
    r.Out(2);
    // With 0x8 clear this is reached only through bit 0x08000000 of k, so 63 is followed by 64.
    if ((in.s & 0x8) == 0) {
      r.Body(63);
    } else {
      r.In(9);
      if (in.w == 0) r.Body(44);
    }
    if (in.k & 0x08000000) {
      r.Id(1);
      r.Id(18);
      r.Body(64);
    }
  }
  r.Out(10);
  r.Body(42);
  GenerateAndKeep(record, description, output, true);
}
GUEST_FUNCTION(0x823C64B0, GenerateVertexShaderSourceA);

// guest 0x823C5DA0
void GenerateVertexShaderSourceB(u32 description, u32 output) {
  GuestStackFrame frame(sizeof(ShaderFeatureRecord));
  const u32 record = frame.address();
  const Record r(record);
  const Inputs in = Read(description);
  const u32 k = in.k;
  const u32 s = in.s;
  const u32 w = in.w;
  const u32 pf = in.pf;
  bool kind_flag = false;
  bool feature17 = false;
  ShaderFeatureRecord::Clear(record);
  r.Id(0);
  // ParameterFlag tests the same bit of the same word, so these additions go with the set snippets
  // of the emitter's flag table.
  if (pf & 0x4) {
    r.In(14);
    r.Id(73);
    r.Body(60);
  }
  if (w == 0) r.Body(38);
  SelectVertexFormatFeatures(record, description);
  if ((s & 0x2) && w == 0) {
    r.In(6);
    r.Out(4);
    r.Body(39);
    if ((k & 0x20) && (s & 0x4)) {
      r.In(7);
      r.Out(8);
      r.Body(40);
    }
    if ((k & 0x000F4181) || (in.c & 0x10)) r.Out(5);
    // This call needs w to be zero and the later one needs it nonzero, so the pass runs at most
    // once.
    if ((k & 0x4000) == 0) SelectVertexKind4StageFeatures(record, description);
  }
  if (s & 0x8) {
    r.In(9);
    r.Out(2);
    if (w == 0) r.Body(44);
  }
  if ((s & 0x2) && (pf & 0x4)) {
    r.Out(11);
    r.Body(61);
  }
  SelectVertexFeature35(record, description);
  if (w != 0) {
    SelectVertexModeWordFeatures(record, description);
    SelectVertexKind4StageFeatures(record, description);
  }
  if (k & 0x04000000) {
    r.Id(1);
    if (w == 0) {
      r.Out(3);
      r.Body(30);
    }
    kind_flag = true;
  }
  // Has to follow the 0x04000000 step, on which the pass relies for id 1 and snippet 30.
  if ((k & 0x4600) || (pf & 0x1)) {
    SelectVertexFeature17(record, description);
    feature17 = true;
  }
  if (s & 0x2) {
    r.Body(45);
    if ((s & 0x4) && (k & 0x20)) r.Body(47);
    if (k & 0x000F4181) {
      u32 code = 50;
      if ((k & 0x100) || (k & 0x20000)) {
        code = 49;
        if ((w & 0x40) == 0 && (k & 0x4600) == 0 && (pf & 0x1) == 0) r.Id(1);
      }
      r.Body(code);
    }
    if ((k & 0x100) || (k & 0x20000) || (k & 0x04000000)) {
      r.Id(21);
      r.Body(((s & 0x4) && (k & 0x20)) ? 52 : 51);
    }
  }
  if ((k & 0x00800000) || !kind_flag) {
    r.Id(1);
    // The pass for feature 17 has seen to its own output, so feature17 holds back operation 3 and
    // snippet 30 here, but not id 1.
    if (w == 0 && !feature17) {
      r.Out(3);
      r.Body(30);
    }
  }
  if (w == 0) r.Body(41);
  if ((pf & 0x2) || (k & 0x00200000)) {
    r.Out(10);
    r.Body(42);
  }
  if (in.c & 0x200) r.Body(62);
  if ((k & 0x1) && (in.c & 0x20)) {
    r.Id(19);
    r.Body(58);
    SelectVertexStageFeatures(record, description);
  }
  GenerateAndKeep(record, description, output, false);
}
GUEST_FUNCTION(0x823C5DA0, GenerateVertexShaderSourceB);
