// A storage download's result and buffer as the platform leaves them, then
// read by the download's GetResult and the row user query step. The first
// input byte picks how: 0 a stored game clip made of the rest (bit 1 of
// the byte repeats it past the buffer's size), fetched through the
// platform's fake; 1 a finished download record laid from the rest (its
// status word, flag byte and 20-byte result). The fake never reports or
// writes more than the buffer; the readers answer what was laid and touch
// nothing past the record or the buffer.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/online/platform_requests.h"
#include "platform/online/platform_storage.h"
#include "port/game/net/online/local_player_list.h"
#include "port/game/net/services/user_query_step.h"
#include "testing/image_builder.h"

namespace {

constexpr u64 kOwner = 0x0009000000000D44ull;
constexpr u64 kPlayer = 0x0009000000000E55ull;
constexpr u32 kGuard = 64;
constexpr u8 kGuardByte = 0xEE;

u32 g_step = 0;
u32 g_owner = 0;
u32 g_players = 0;
u32 g_item = 0;
u32 g_buffer = 0;
u32 g_count = 0;

void SetUp() {
  static orv::testing::ImageBuilder image;
  g_step = image.Reserve(sizeof(UserQueryStep) + kGuard, 8);
  g_owner = image.Reserve(8, 8);
  Store<u64>(g_owner, kOwner);
  g_players = image.Reserve(sizeof(LocalPlayerList), 8);
  LocalPlayerList& l = LocalPlayerList::At(g_players);
  std::memset(&l, 0, sizeof(l));
  l.count = 1;
  for (u32 b = 0; b < 8; ++b) l.entries[0].userId[b] = static_cast<u8>(kPlayer >> (56 - 8 * b));
  g_item = image.Reserve(sizeof(StorageItem), 4);
  g_buffer = image.Reserve(StorageDownload::kBufferBytes + kGuard, 16);
  g_count = image.Reserve(4, 4);
}

void Check(bool ok, const char* what) {
  if (!ok) orv::fuzz::Fail(what);
}

u32 Download() { return g_step + offsetof(UserQueryStep, request); }

void Clean() {
  tol::memory::Fill(g_step, 0, sizeof(UserQueryStep));
  tol::memory::Fill(g_step + sizeof(UserQueryStep), kGuardByte, kGuard);
  tol::memory::Fill(g_buffer, kGuardByte, StorageDownload::kBufferBytes + kGuard);
}

void CheckGuards() {
  for (u32 i = 0; i < kGuard; ++i) {
    Check(Load<u8>(g_step + sizeof(UserQueryStep) + i) == kGuardByte, "a write past the step");
    Check(Load<u8>(g_buffer + StorageDownload::kBufferBytes + i) == kGuardByte, "a write past the buffer");
  }
}

void StoredClip(u8 mode, std::span<const u8> bytes) {
  const u8 clip = bytes.empty() ? 0 : bytes[0];
  std::vector<u8> file(bytes.begin(), bytes.end());
  if ((mode & 2) != 0 && !file.empty()) {
    while (file.size() <= StorageDownload::kBufferBytes) file.insert(file.end(), bytes.begin(), bytes.end());
  }
  PlatformSetStorageFile(PlatformStoragePath(kOwner, kStorageFacilityGameClip, std::to_string(clip) + "/clip"), file);
  PlatformScriptRequests("storage.download", RequestOutcome::Success());
  Translate<StorageItem>(g_item)->name = 0;
  Translate<StorageItem>(g_item)->clip = clip;
  UserQueryStep::Start(g_step, g_owner, g_players, g_item, g_buffer);
  for (u32 i = 0; i < 4 && UserQueryStep::IsPending(g_step) != 0; ++i) {
    PlatformAdvanceRequests();
    UserQueryStep::Poll(g_step);
  }
  Check(UserQueryStep::IsSucceeded(g_step) == 1, "a stored clip was not fetched");
  const u32 count = UserQueryStep::GetResult(g_step);
  Check(StorageDownload::GetResult(Download(), g_count) == g_buffer, "the result is not the buffer");
  Check(Load<u32>(g_count) == count, "the two readers disagree");
  Check(count == std::min<size_t>(file.size(), StorageDownload::kBufferBytes), "the count is not the bytes fetched");
  Check(count == 0 || std::memcmp(Translate<u8>(g_buffer), file.data(), count) == 0, "the buffer is not the file");
}

void LaidRecord(std::span<const u8> bytes) {
  orv::fuzz::InputReader in(bytes.data(), bytes.size());
  UserQueryStep& s = *Translate<UserQueryStep>(g_step);
  s.state = UserQueryStep::kPending;
  s.buffer = g_buffer;
  StorageDownload& d = s.request;
  const u32 status = in.U32();
  Store<u32>(Download(), status == kOnlineRequestPending ? 0u : status);
  d.downloadFlags = in.U8();
  d.destination = g_buffer;
  const std::span<const u8> result = in.Bytes(sizeof(d.result));
  std::memcpy(d.result, result.data(), result.size());
  UserQueryStep::Poll(g_step);
  Check(UserQueryStep::IsPending(g_step) == 0 || (d.downloadFlags & StorageDownload::kRunning) != 0,
        "a finished download left the step pending");
  Check(StorageDownload::GetResult(Download(), g_count) == g_buffer, "the result is not the buffer");
  Check(Load<u32>(g_count) == UserQueryStep::GetResult(g_step), "the two readers disagree");
  StorageDownload::Reset(Download());
  Check((d.downloadFlags & StorageDownload::kStateBits) == 0, "a reset left state bits");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  if (size == 0) {
    return 0;
  }
  Clean();
  const std::span<const u8> rest(data + 1, size - 1);
  if ((data[0] & 1) == 0) {
    StoredClip(data[0], rest);
  } else {
    LaidRecord(rest);
  }
  CheckGuards();
  PlatformClearRequestScripts();
  return 0;
}
