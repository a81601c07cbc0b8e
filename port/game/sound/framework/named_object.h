#pragma once

// The base of every sound-framework object: {class, type-name identifier,
// identifier}, the identifier being the name's lookup2 hash. Sound classes
// continue it with the common object level: the common parameter block
// (position, velocity, links, pitch, distance, pan, attenuation, change
// flags, use count, master, owner), after which their own fields follow.

#include <string_view>
#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct NamedObject {
  be<u32> classTable;  // +0
  be<u32> typeNameId;  // +4: tells the class
  be<u32> identifier;  // +8: 0 for an object made without a name

  // guest 0x823D2330
  // Hashes the zero-terminated name (null: identifier 0) and hands it to
  // the object's own SetId; nothing at all when enable is 0. Answers 0.
  static u32 SetName(u32 object, u32 name, u8 enable);
  // The base SetId: stores the identifier. Answers 0.
  static u32 SetId(u32 object, u32 identifier);
  // The base table, the base type-name identifier, then SetName(name, 1).
  // Answers the object.
  static u32 ConstructBase(u32 object, u32 name);
  // guest 0x823E9FE0
  // The end of every destructor body: the base table, identifier 0.
  static void DestructBase(u32 object);
  // guest 0x82148C50
  // The base destructor; bit 0 of the flags frees the object. Answers the
  // object.
  static u32 Destroy(u32 object, u32 flags);
  // The base class's destructor body: only the base table back.
  static void ResetVtable(u32 object);
  // Reverses the bytes of the type-name identifier and of the identifier.
  static void ReverseByteOrder(u32 object);
  // Writes {identifier, type-name identifier} into an 8-byte block from
  // the framework's allocation switch, stored through out_record, and 8
  // through out_size: 0. Without memory: a null record, size 0 and 1.
  static u32 CopyIdentity(u32 object, u32 out_record, u32 out_size);
  // The framework's shared text buffer; the object is not looked at.
  static u32 GetSharedText(u32 object);

  // guest 0x823EA978
  // The base, then the common object level's table and type-name
  // identifier, position and velocity K0, use count 0, the owner, and the
  // defaults of the parameter block.
  static void Construct(u32 object, u32 name, u32 owner);
  // guest 0x823EA750
  // The defaults of the common parameter block; the use count and the
  // owner are left alone.
  static void InitDefaults(u32 object, u32 zero);

  // The base class's small setters and getters (object_parameters.cpp).
  // Each stores its value and marks what changed; they answer 0 unless
  // said otherwise.
  // guest 0x823E9CE8: the range-changed flag.
  static u32 MarkRangeDirty(u32 object);
  // guest 0x823E9D00
  static u32 ReturnZero(u32 object);
  // guest 0x823E9D60
  // 10000 (silent) while the output switch is 1, else the own and the
  // chain's attenuation summed, at most 10000.
  static s32 GetAttenuation(u32 object);
  // guest 0x823E9DB8: the positioning mode, and the pitch base back to K1.
  static u32 SetMode(u32 object, u8 mode);
  // guest 0x823E9DF8
  static u32 ClearWord52(u32 object);
  // guest 0x823E9E10
  // The distance bounds, each stored when it differs (an unordered value
  // differing); the range-changed flag when either was.
  static u32 SetRange(u32 object, f32 near_distance, f32 far_distance);
  // guest 0x823E9E60: option A, the output switch (1 = silent); the
  // attenuation-changed flag when it changed.
  static u32 SetOutputSwitch(u32 object, u8 value);
  // guest 0x823E9EA0
  // The slot-32 setter: the first pitch factor, and the pitch-changed flag;
  // 1 and nothing changed for a value below K0.
  static u32 SetLevel(u32 object, f32 level);
  // guest 0x823E9F00: attenuation A; the attenuation-changed flag when it
  // changed.
  static u32 SetValue80(u32 object, u16 value);
  // The common level's own setters, which the voices keep: each stores
  // its value and raises its change flag (the attenuation only when it
  // differs); the pitch answers 1 and changes nothing below K0.
  static u32 SetAttenuation(u32 object, u16 value);
  static u32 SetPitch(u32 object, f32 value);
  static u32 SetPan(u32 object, f32 value);
  // Both vectors through the dead-zone filter.
  static u32 SetPosition(u32 object, u32 position, u32 velocity);
  static u32 SetOptionB(u32 object, u8 value);
  // guest 0x823E9F70: the output identifier.
  static u32 SetWord40(u32 object, u32 value);
  // guest 0x823E9F80: the first node of the parameter chain; 1 for none.
  static u32 SetParamChain(u32 object, u32 node);
  // guest 0x823EA068
  // The chain's attenuation (+100) and the effective gain (+96) from the
  // parameter chain and the owner, each flagged when it changed, then the
  // object's apply steps for what is flagged. Answers 0.
  static u32 ReadParamPairs(u32 object);
  // The end of every destructor body: DestructBase.
  static void ResetToBase(u32 object) { DestructBase(object); }
  // The start of a voice's play (with the voices, objects/voice_base.cpp):
  // state 3, last command 1, engine-stopped 0, pitch base K1, the squared
  // listener distance into both distance fields, then the parameter
  // refresh. 0, or 1 without a data record.
  static u32 RefreshParams(u32 voice);
  // guest 0x823EA838 (listener_geometry.cpp)
  // For an object that positions itself (option B set, mode 1 or 2): the
  // squared distance to its owner's listener moved on (+88 into +84, the
  // new one into +88), the pitch-changed flag raised, and the pitch
  // base moved a fixed fraction towards the value the change of distance
  // per update gives, a filtered Doppler factor. Otherwise the pitch base
  // is K1. Answers 0. The voices' per-frame update runs it as its 3-D step
  // (the three-dimensional calculation itself is the voice's apply step).
  static u32 UpdateDistanceFactor(u32 object);
};
static_assert(sizeof(NamedObject) == 12);
static_assert(std::is_trivially_copyable_v<NamedObject>);

// The common level's setters, into the first slots of a derived class's
// table (given as its words).
void PutCommonObjectSetters(be<u32>* slots);

// The common parameter block, from +12 of the object.
struct CommonParameters {
  be<f32> position[3];      // +12
  be<f32> velocity[3];      // +24
  be<u32> linkedObject;     // +36: found by identifier while the definitions are read; the parameter chain's first node
  be<u32> outputId;         // +40: the output the voice is made for
  be<s32> outputIndex;      // +44: -1 none
  be<u32> dataRecord;       // +48: the sound data the object plays
  be<u32> reservedWord;     // +52
  be<f32> pitchFactorA;     // +56
  be<f32> pitchFactorB;     // +60
  be<f32> pitchBase;        // +64
  be<f32> minimumDistance;  // +68
  be<f32> maximumDistance;  // +72
  be<f32> pan;              // +76
  be<u16> attenuationA;     // +80: the attenuation is the sum of the two
  be<u16> attenuationB;     // +82
  be<f32> listenerDistance;      // +84: squared
  be<f32> listenerDistanceCopy;  // +88
  u8 optionA;                    // +92
  u8 positioningMode;            // +93: 0 panned, 1 positioned, 2 both, 3 and above neither
  u8 unused94[2];
  be<f32> pitchFactorC;      // +96: the effective gain the parameter chain gives
  be<u16> chainAttenuation;  // +100: s16, the parameter chain's attenuation with the owner's base
  u8 attenuationChanged;     // +102
  u8 pitchChanged;           // +103
  u8 changeFlag104;          // +104
  u8 positionChanged;        // +105
  u8 panChanged;             // +106
  u8 optionB;                // +107
  be<u16> useCount;          // +108: on a master, the instances handed out
  u8 unused110[2];
  be<u32> master;  // +112: the template this instance came from; a template's own once it has instances
  be<u32> owner;   // +116: the service object
};

// The common object level: the base and the parameter block.
struct CommonObject {
  NamedObject base;         // +0
  CommonParameters params;  // +12
};
static_assert(sizeof(CommonObject) == 120);
static_assert(std::is_trivially_copyable_v<CommonObject>);
static_assert(offsetof(CommonObject, params.velocity) == 24 && offsetof(CommonObject, params.linkedObject) == 36);
static_assert(offsetof(CommonObject, params.outputId) == 40 && offsetof(CommonObject, params.outputIndex) == 44);
static_assert(offsetof(CommonObject, params.dataRecord) == 48 && offsetof(CommonObject, params.pitchFactorA) == 56);
static_assert(offsetof(CommonObject, params.pitchFactorB) == 60 && offsetof(CommonObject, params.pitchBase) == 64);
static_assert(offsetof(CommonObject, params.minimumDistance) == 68);
static_assert(offsetof(CommonObject, params.maximumDistance) == 72 && offsetof(CommonObject, params.pan) == 76);
static_assert(offsetof(CommonObject, params.attenuationA) == 80 && offsetof(CommonObject, params.attenuationB) == 82);
static_assert(offsetof(CommonObject, params.listenerDistance) == 84);
static_assert(offsetof(CommonObject, params.listenerDistanceCopy) == 88);
static_assert(offsetof(CommonObject, params.optionA) == 92 && offsetof(CommonObject, params.positioningMode) == 93);
static_assert(offsetof(CommonObject, params.pitchFactorC) == 96);
static_assert(offsetof(CommonObject, params.attenuationChanged) == 102);
static_assert(offsetof(CommonObject, params.panChanged) == 106 && offsetof(CommonObject, params.optionB) == 107);
static_assert(offsetof(CommonObject, params.useCount) == 108 && offsetof(CommonObject, params.master) == 112);
static_assert(offsetof(CommonObject, params.owner) == 116);

// The base class's table, and the common object level's (the class whose
// constructor writes the parameter defaults), in the image's data.
inline constexpr u32 kNamedObjectClassTable = 0x820F2B68;
inline constexpr u32 kCommonObjectClassTable = 0x820F0770;
u32 NamedObjectClassTable();

// A framework record built by identifier on the common object level.
struct FrameworkRecord {
  // guest 0x823EA928
  // The common level's table and type-name identifier, the identifier, K0
  // in the six floats, use count 0, the owner, then the defaults. Answers
  // the record.
  static u32 Construct(u32 record, u32 identifier, u32 owner);
};

// A node of an object's parameter chain (its kinds are the definitions').
struct ParameterNode {
  static constexpr u32 kNext = 12;             // u32, 0 ends the chain
  static constexpr u32 kSilences = 17;         // u8, 1 = the object is silent
  static constexpr u32 kAttenuation = 18;      // s16
  static constexpr u32 kGainA = 20;            // f32
  static constexpr u32 kAttenuationWord = 24;  // s32
  static constexpr u32 kGainB = 28;            // f32
  static constexpr u32 kRampA = 36;            // a numeric field
  static constexpr u32 kRampB = 48;            // a numeric field
};

// The owner's fields the effective levels read.
struct OwnerLevels {
  static constexpr u32 kMasterGain = 200;       // f32
  static constexpr u32 kBaseAttenuation = 204;  // u16
  static constexpr u32 kMasterSilence = 206;    // u8, 1 = silent
};
inline constexpr s32 kSilentLevel = 10000;

// The framework's float constants: K0 (every float field's clear value),
// K1 (the unit factor), K3 and K4 (the default distance bounds).
inline constexpr u32 kFrameworkZero = 0x820E3A40;
inline constexpr u32 kFrameworkUnit = 0x820BF7A4;
inline constexpr u32 kFrameworkMinimumDistance = 0x8252C930;
inline constexpr u32 kFrameworkMaximumDistance = 0x8252AB60;

// The framework's shared text buffer.
inline constexpr u32 kSharedTextSize = 256;
