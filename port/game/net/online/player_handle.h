#pragma once

// Small values the session, peer and slot records share: the 16-bit player
// handle (peer identifier in bits 2-15, player index in bits 0-1) with the
// global peer-identifier counter, the accessors of the slot settings word,
// and the session description with its 31-byte head on the wire.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// Every operation takes the address of a u16 handle first.
struct PlayerHandle {
  // The last peer identifier handed out; 0 before the first.
  static constexpr u32 kIdCounter = 0x8267CE2C;
  static constexpr u32 kPeerStep = 4;
  static constexpr u32 kPeerMask = 0xFFFC;
  static constexpr u32 kIndexMask = 0x3;
  static constexpr u32 kBits = 16;

  static void Clear(u32 handle);
  static u32 Get(u32 handle);
  static u32 GetPlayerIndex(u32 handle);
  static void Copy(u32 handle, u32 source);
  // handle := source OR index.
  static void Compose(u32 handle, u32 source, u32 index);
  // handle := source without its player index.
  static void PeerPart(u32 handle, u32 source);
  // 0 when both name the same peer.
  static s32 ComparePeer(u32 handle, u32 other);
  // The counter moves on by 4, skipping 0; the handle takes it.
  static void AssignNextPeerId(u32 handle);
  static u32 SetIdCounter(u32 value);
  static void Write(u32 handle, u32 writer);
  static void Read(u32 handle, u32 reader);
};

// The 64-bit slot settings word of the session description, by address.
struct SlotSettings {
  static u32 GetPublicSlots(u32 word);    // bits 60-63, plus 2
  static u32 GetPlayerCap(u32 word);      // bits 56-59
  static u32 GetReservedSlots(u32 word);  // bits 53-55
  static u32 GetPrivateSlots(u32 word);   // bits 50-52
  static u32 GetBits43To49(u32 word);
  static u32 GetBits36To38(u32 word);
  static u32 GetStatsRead(u32 word);   // bit 35
  static u32 GetStatsBlock(u32 word);  // bits 33-34
  static u32 GetBits0To14(u32 word);
  static void SetPublicBaseSix(u32 word);
};

struct SessionDescription {
  be<u64> settings;      // +0: SlotSettings
  be<u32> descWord2;     // +8
  be<u32> descWord3;     // +12
  char descRecordA[16];  // +16: a name of at most 15 characters, terminated
  char descRecordB[16];  // +32

  static constexpr u64 kInitialSettings = 0x6800020019800000ull;
  static constexpr u32 kHeadBytes = 31;
  static constexpr u32 kNameLength = 15;
  static constexpr char kNoName = '?';

  static SessionDescription& At(u32 description) { return *Translate<SessionDescription>(description); }
  // Settings as above, descWord2 0, both names "?"; descWord3 untouched.
  static void Init(u32 description);
  // At most 15 characters of the guest text, zero-filled and terminated.
  static void SetName(u32 description, u32 text);
  // The 31 head bytes, 8 bits each through the writer's class.
  static void WriteHead(u32 description, u32 writer);
};
static_assert(sizeof(SessionDescription) == 48);
static_assert(offsetof(SessionDescription, descRecordA) == 16 && offsetof(SessionDescription, descRecordB) == 32);
static_assert(std::is_trivially_copyable_v<SessionDescription>);

// Bytes 0-15 of the head into the description; bytes 16-30 too (and byte
// 31 zero) when `keep_name` is set, else skipped. 248 bits either way.
void PacketRead16And15Bytes(u32 description, u32 reader, u32 keep_name);
