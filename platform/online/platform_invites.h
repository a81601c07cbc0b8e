#pragma once

// Invitations and the gamer card's custom actions as the game reads them.
// No online service reaches this machine: a test (or a scenario) accepts an
// invitation for a local user or presses a custom action, which posts the
// notification the game's listener takes (0x02000002 with the user index,
// 0x06000003); the game then reads the invitation or the last press. The
// custom actions the game sets are recorded.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/types.h"

inline constexpr tol::u32 kNotifyInviteAccepted = 0x02000002;
inline constexpr tol::u32 kNotifyCustomActionPressed = 0x06000003;
// The invitation record: the inviter's id at +8, the 60-byte session
// description at +20, the from-game-invitation word at +80.
inline constexpr tol::u32 kInviteRecordBytes = 88;

struct PlatformCustomAction {
  tol::u32 index = 0;
  std::optional<std::u16string> text;
  tol::u32 flags = 0;
  bool operator==(const PlatformCustomAction&) const = default;
};

// For tests: the user accepted an invitation.
void PlatformAcceptInvite(tol::u32 user, tol::u64 inviter, const std::array<tol::u8, 60>& session, bool from_game);
// For tests: the user pressed a custom action on the card of `id`.
void PlatformPressCustomAction(tol::u32 user, tol::u32 action, tol::u64 id, std::vector<tol::u8> payload);

// The user's accepted invitation into the record: 0, or 1168 when there is
// none, 87 for no record or a user of 4 or more.
tol::u32 OnlineGetAcceptedInvite(tol::u32 user, tol::u32 record);
// The last press into the guest words (u32 user, u32 action, u64 id; each
// skipped when 0): nonzero when there is one.
tol::u32 XCustomGetLastActionPress(tol::u32 user, tol::u32 action, tol::u32 id);
// As above, and its payload: at most the u16 at `size` bytes into
// `payload`, the bytes written back into that u16. 0, or 1168 when there is
// no press, 87 for missing words.
tol::u32 XCustomGetLastActionPressEx(tol::u32 user, tol::u32 action, tol::u32 id, tol::u32 payload, tol::u32 size);
// Sets custom action `index` with its zero-terminated UTF-16 text (0: none).
tol::u32 XCustomSetAction(tol::u32 index, tol::u32 text, tol::u32 flags);
// The custom actions set, oldest first.
std::vector<PlatformCustomAction> PlatformCustomActions();
