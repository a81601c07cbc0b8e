/*
 * Hands out fixed-size blocks of guest memory from a table of pools and keeps a host-side lookup
 * copy of that table. Each pool threads its free blocks into a singly linked list through the
 * first word of each block, so allocating and freeing pop and push at freeHead. A set picks a pool
 * by request size and finds the owner of a block by address range. The order is SetParameters,
 * then ComputeRequirements, then Initialise, because countOrEnd holds a block count first and an
 * end address afterwards. A visitor that answers 0 stops a report.
 */
#include "port/game/core/memory/block_pool.h"

#include <algorithm>
#include <array>
#include <bit>

#include "kit/core/state_reset.h"
#include "port/game/core/memory/block_visitor.h"

namespace {

// A pool report keeps its map of free blocks on the host stack; no pool of
// the game comes near this many blocks.
constexpr u32 kMaxReportBlocks = 1u << 17;

// Copies a fixed piece of a report line; same answer as the field formatters.
u32 CopyTextField(u32 position, u32 limit, std::string_view text) {
  // A field that found no room returned limit, so this test makes the rest of the line fall
  // through without writing.
  if (position >= limit) {
    return limit;
  }
  for (char c : text) {
    // The last byte is kept for the terminator: text that is too long is cut here, whereas the
    // number fields write all or nothing.
    if (position + 1 >= limit) {
      break;
    }
    Store<u8>(position++, static_cast<u8>(c));
  }
  Store<u8>(position, 0);
  return position;
}

}  // namespace

// Zero also answers 1, since 0 & 0xFFFFFFFF is 0; callers that care have to exclude it themselves.
u32 IsPowerOfTwo(u32 x) { return (x & (x - 1)) == 0 ? 1 : 0; }

// Writes exactly eight digits and a terminator, and returns the terminator's position so that the
// next field overwrites it.
u32 FormatHexField(u32 position, u32 limit, u32 value) {
  // The sum is taken in 64 bits so that a position near the top of the address space cannot wrap
  // and pass the test.
  if (u64{position} + 8 + 1 > limit) {
    return limit;
  }
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int i = 7; i >= 0; --i) {
    Store<u8>(position + static_cast<u32>(7 - i), static_cast<u8>(kDigits[(value >> (i * 4)) & 0xF]));
  }
  Store<u8>(position + 8, 0);
  return position + 8;
}

// Width is a minimum, filled with spaces on the left: 42 with width 5 gives three spaces and "42"
// and returns position + 5. A longer number is written in full.
u32 FormatDecimalField(u32 position, u32 limit, u32 value, u32 width) {
  char digits[10];
  u32 n = 0;
  // Digits come out lowest first and are written back in reverse below. The test at the end lets 0
  // still produce one digit, and ten places hold the largest u32.
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  u32 length = std::max(width, n);
  if (u64{position} + length + 1 > limit) {
    return limit;
  }
  u32 p = position;
  for (u32 i = n; i < length; ++i) {
    Store<u8>(p++, ' ');
  }
  while (n > 0) {
    Store<u8>(p++, static_cast<u8>(digits[--n]));
  }
  Store<u8>(p, 0);
  return p;
}

// --- BlockPool

void BlockPool::SetParameters(u32 block_size, u32 count, u32 waste_limit) {
  // The bounds and sizes are what PoolSetShadow copies, so a change to them has to be announced to
  // it.
  PoolSetShadow::LayoutChanged();
  blockSize = block_size;
  countOrEnd = count;
  wasteLimit = waste_limit;
}

namespace {

// Links `count` blocks from `first` in address order, the last one's link 0.
void LinkBlocks(u32 first, u32 count, u32 block_size) {
  for (u32 i = 0; i < count; ++i) {
    u32 block = first + i * block_size;
    Store<u32>(block, i + 1 < count ? block + block_size : 0);
  }
}

}  // namespace

// Turns the count into an end address and returns that end, which the set uses as the start of the
// next pool. With 4 blocks of 0x20 at 0x1000 the end is 0x1080. A second call needs SetParameters
// first, or the end address would be read as a count.
u32 BlockPool::Initialise(u32 memory) {
  PoolSetShadow::LayoutChanged();
  const u32 count = countOrEnd;
  begin = memory;
  countOrEnd = memory + count * blockSize;
  // A pool of no blocks stays empty instead of linking a block it does not have.
  LinkBlocks(memory, count, blockSize);
  freeHead = count != 0 ? memory : 0;
  return countOrEnd;
}

// Valid only after Initialise. The division drops a tail shorter than one block, and a block size
// of 0 gives 0 instead of dividing by it.
u32 BlockPool::TotalBlocks() const { return blockSize != 0 ? (countOrEnd - begin) / blockSize : 0; }

// Puts every block back on the free list in address order, whoever still holds it. Bounds and
// sizes stay as they are, so the shadow is not told.
void BlockPool::Reset() {
  const u32 total = TotalBlocks();
  LinkBlocks(begin, total, blockSize);
  freeHead = total != 0 ? begin.value() : 0;
}

// Returns 0 both when the request is larger than a block and when the list is empty. The waste
// limit is not looked at here; the set applies it.
u32 BlockPool::Allocate(u32 size) {
  if (blockSize < size) {
    return 0;
  }
  u32 block = freeHead;
  if (block != 0) {
    freeHead = Load<u32>(block);
  }
  return block;
}

u32 BlockPool::Free(u32 block) {
  if (!Owns(block)) {
    return 0;
  }
  // The link overwrites the block's first word, so its old contents are lost. The block freed last
  // is the next one handed out.
  Store<u32>(block, freeHead);
  freeHead = block;
  return 1;
}

u32 BlockPool::FreeCount() const {
  const u32 total = TotalBlocks();
  u32 count = 0;
  for (u32 block = freeHead; block != 0; block = Load<u32>(block)) {
    // No more than total links are followed, so a list that loops back on itself still ends. The
    // count reached so far is then the answer.
    if (!GuestCheck(count < total && Owns(block))) {
      break;
    }
    ++count;
  }
  return count;
}

void BlockPool::GetStatistics(be<u32>* block_size, be<u32>* total, be<u32>* free_blocks) const {
  *block_size = blockSize.value();
  *total = TotalBlocks();
  *free_blocks = FreeCount();
}

namespace {

// One line per used block and one per run of free blocks, as every pool
// report words them.
u8 ReportUsedBlock(BlockReportFrame& frame, u32 visitor, u32 block, u32 size) {
  const u32 line = frame.line();
  const u32 limit = line + kReportLineSize;
  // Each call starts where the one before stopped, so one missing field leaves p at limit and the
  // later ones write nothing.
  u32 p = CopyTextField(line, limit, "pool block ");
  p = FormatHexField(p, limit, block);
  p = CopyTextField(p, limit, " size ");
  FormatDecimalField(p, limit, size, 7);
  return frame.Report(visitor, 0, block, 0, size, true);
}

// Covers a whole run in one line: 3 blocks of 32 bytes show size 96 and blocks 3.
u8 ReportFreeRun(BlockReportFrame& frame, u32 visitor, u32 run_start, u32 run_blocks, u32 size) {
  const u32 line = frame.line();
  const u32 limit = line + kReportLineSize;
  u32 p = CopyTextField(line, limit, "pool free  ");
  p = FormatHexField(p, limit, run_start);
  p = CopyTextField(p, limit, " size ");
  p = FormatDecimalField(p, limit, run_blocks * size, 5);
  p = CopyTextField(p, limit, " blocks ");
  FormatDecimalField(p, limit, run_blocks, 4);
  return frame.Report(visitor, 0, run_start, 0, run_blocks * size, false);
}

}  // namespace

// Works in two passes, because the free list is in order of release while the report goes by
// address. Returns 1 when the whole pool was reported, 0 when a check failed or the visitor
// stopped it.
u32 BlockPool::ReportBlocks(u32 visitor) const {
  const u32 total = TotalBlocks();
  const u32 size = blockSize;
  if (!GuestCheck(total <= kMaxReportBlocks)) {
    return 0;
  }
  std::array<u8, kMaxReportBlocks / 8> is_free{};
  u32 seen = 0;
  for (u32 block = freeHead; block != 0; block = Load<u32>(block)) {
    u32 offset = block - begin;
    // The order of the tests matters: a block size of 0 makes total 0, so the first test fails
    // before the remainder would divide by zero. The list is checked to its end before the first
    // line is reported.
    if (!GuestCheck(seen < total && Owns(block) && offset % size == 0)) {
      return 0;
    }
    u32 i = offset / size;
    // One bit per block: block 13 is bit 5 of byte 1.
    is_free[i / 8] |= static_cast<u8>(1u << (i % 8));
    ++seen;
  }

  BlockReportFrame frame;
  u32 run_start = 0;
  u32 run_blocks = 0;
  // Reports the pending free run, if there is one, and clears it. False means that the visitor
  // wants to stop.
  auto flush = [&]() -> bool {
    if (run_blocks == 0) {
      return true;
    }
    const u8 answer = ReportFreeRun(frame, visitor, run_start, run_blocks, size);
    run_blocks = 0;
    return answer != 0;
  };
  for (u32 i = 0; i < total; ++i) {
    const u32 block = begin + i * size;
    if (is_free[i / 8] & (1u << (i % 8))) {
      if (run_blocks == 0) {
        run_start = block;
      }
      ++run_blocks;
      continue;
    }
    // The run before a used block goes out first, which keeps the lines in address order. With
    // blocks 1, 2 and 4 of five free, the lines are block 0, run 1-2, block 3, run 4.
    if (!flush()) {
      return 0;
    }
    if (ReportUsedBlock(frame, visitor, block, size) == 0) {
      return 0;
    }
  }
  // A free run that reaches the end of the pool has no used block after it, so it is still pending
  // here.
  return flush() ? 1 : 0;
}

// Accepts any address inside a block, not just its start. An address with no block to report
// answers 1, as 0 is kept for a stop or a failed check.
u32 BlockPool::ReportBlockHolding(u32 address, u32 visitor) const {
  const u32 size = blockSize;
  if (Owns(address) == 0 || size == 0) {
    return 1;
  }
  const u32 total = TotalBlocks();
  const u32 index = (address - begin) / size;
  if (index >= total) {
    return 1;  // the tail past the last whole block is no block
  }
  // Rounds down to the block's start: with begin 0x1000 and size 0x20, address 0x1047 has index 2
  // and block 0x1040.
  const u32 block = begin + index * size;
  // Free when it is on the free list, checked as the whole report checks it.
  bool is_free = false;
  u32 seen = 0;
  for (u32 b = freeHead; b != 0; b = Load<u32>(b)) {
    if (!GuestCheck(seen < total && Owns(b) && (b - begin) % size == 0)) {
      return 0;
    }
    if (b == block) {
      is_free = true;
      break;
    }
    ++seen;
  }
  BlockReportFrame frame;
  return (is_free ? ReportFreeRun(frame, visitor, block, 1, size) : ReportUsedBlock(frame, visitor, block, size)) != 0
             ? 1
             : 0;
}

void BlockPool::Dump() const {
  DefaultVisitorFrame visitor;
  ReportBlocks(visitor.address());
}

// --- BlockPoolSet

void BlockPoolSet::ComputeRequirements(u32 table, s32 count, be<u32>* total, be<u32>* largest_power_of_two) {
  // Call this while countOrEnd still holds counts. 16 blocks of 32 and 8 of 48 need 512 + 384 =
  // 896 bytes, and the largest power of two is 32. A count of zero or less gives 0 for both.
  u32 sum = 0;
  u32 largest = 0;
  for (s32 i = 0; i < count; ++i) {
    const BlockPool& d = *Translate<BlockPool>(table + static_cast<u32>(i) * sizeof(BlockPool));
    sum += d.countOrEnd * d.blockSize;
    if (IsPowerOfTwo(d.blockSize) && d.blockSize > largest) {
      largest = d.blockSize;
    }
  }
  *total = sum;
  *largest_power_of_two = largest;
}

void BlockPoolSet::Initialise(u32 memory, u32 table, u32 count) {
  PoolSetShadow::LayoutChanged();
  firstPool = table;
  poolsEnd = table + count * static_cast<u32>(sizeof(BlockPool));
  u32 ascending = 1;
  for (u32 i = 1; i < count; ++i) {
    const BlockPool& before = *Translate<BlockPool>(table + (i - 1) * static_cast<u32>(sizeof(BlockPool)));
    const BlockPool& pool = *Translate<BlockPool>(table + i * static_cast<u32>(sizeof(BlockPool)));
    // Equal neighbours still count as ascending, and so does a table of one pool or none.
    if (pool.blockSize < before.blockSize) {
      ascending = 0;
    }
  }
  sortedBySize = ascending;
  // Power-of-two pools first, each group from the last record to the first:
  // with ascending sizes and memory aligned to the largest, every such pool's
  // blocks are aligned to their own size.
  u32 cursor = memory;
  for (int pass = 0; pass < 2; ++pass) {
    for (u32 i = count; i-- > 0;) {
      BlockPool& pool = *Translate<BlockPool>(table + i * static_cast<u32>(sizeof(BlockPool)));
      // Each record matches in exactly one pass. Sizes 0x10, 0x18, 0x20, 0x40 are laid out as
      // 0x40, 0x20, 0x10 and then 0x18.
      if ((IsPowerOfTwo(pool.blockSize) != 0) == (pass == 0)) {
        cursor = pool.Initialise(cursor);
      }
    }
  }
}

// Takes the first pool that fits and has a free block; an empty pool passes the request on to the
// next one. A return of 0 means that no pool serves it.
u32 BlockPoolSet::AllocateWalking(u32 size) {
  BlockPool* pool = Pools();
  BlockPool* const end = PoolsEnd();
  if (sortedBySize != 0) {
    // Skip the pools that are too small by counting them: the same pools
    // the walk below would pass over, without a branch that mispredicts
    // with every change of size.
    u32 too_small = 0;
    for (const BlockPool* p = pool; p < end; ++p) {
      too_small += p->blockSize < size ? 1u : 0u;
    }
    // A count can stand in for a position only because ascending sizes put all the too small pools
    // at the front.
    pool += too_small;
  }
  for (; pool < end; ++pool) {
    const u32 block_size = pool->blockSize;
    if (block_size < size) {
      continue;
    }
    // The subtraction cannot wrap, as smaller blocks were skipped above. With blocks of 32 and a
    // limit of 12, a request of 20 is refused and one of 21 is served. The refusal ends the search
    // even if this pool is empty.
    if (block_size - size >= pool->wasteLimit) {
      return 0;  // too wasteful: the heap serves it
    }
    const u32 block = pool->freeHead;
    if (block != 0) {
      pool->freeHead = Load<u32>(block);
      return block;
    }
  }
  return 0;
}

u32 BlockPoolSet::FreeWalking(u32 block) {
  // The first pool in table order that holds the block. Each pool's test is
  // independent of the others', so they all run at once and the lowest set
  // bit names the holder; the dependent choice pool after pool is what
  // made this slow. Sets of more than 32 pools take the same walk one by one.
  BlockPool* const first = Pools();
  BlockPool* const end = PoolsEnd();
  BlockPool* holder = nullptr;
  if (end - first <= 32) [[likely]] {
    u32 holders = 0;
    u32 bit = 1;
    for (const BlockPool* pool = first; pool < end; ++pool, bit <<= 1) {
      // A plain & evaluates both comparisons without a branch between them.
      const bool inside = static_cast<int>(pool->begin <= block) & static_cast<int>(block < pool->countOrEnd);
      holders |= inside ? bit : 0u;
    }
    // Without this test countr_zero would give 32 for an empty mask and point holder at a record
    // that does not hold the block.
    if (holders == 0) {
      return 0;
    }
    holder = first + std::countr_zero(holders);
  } else {
    // Going from last to first lets the lowest matching record overwrite the others, the same
    // choice as the lowest set bit.
    for (BlockPool* pool = end; pool-- > first;) {
      holder = pool->Owns(block) != 0 ? pool : holder;
    }
    if (holder == nullptr) {
      return 0;
    }
  }
  Store<u32>(block, holder->freeHead);
  holder->freeHead = block;
  return 1;
}

// Only pools with power-of-two blocks of at least the alignment qualify, which relies on
// Initialise having placed them on multiples of their own size. Pools that do not qualify are
// skipped before the waste limit can end the search.
u32 BlockPoolSet::AllocateAligned(u32 size, u32 alignment) {
  for (BlockPool *pool = Pools(), *end = PoolsEnd(); pool < end; ++pool) {
    const u32 block_size = pool->blockSize;
    if (block_size < size || !IsPowerOfTwo(block_size) || block_size < alignment) {
      continue;
    }
    if (block_size - size >= pool->wasteLimit) {
      return 0;
    }
    const u32 block = pool->freeHead;
    if (block != 0) {
      pool->freeHead = Load<u32>(block);
      return block;
    }
  }
  return 0;
}

u32 BlockPoolSet::Owns(u32 address) {
  for (BlockPool *pool = Pools(), *end = PoolsEnd(); pool < end; ++pool) {
    if (pool->Owns(address)) {
      return 1;
    }
  }
  return 0;
}

// With a null size this is a plain ownership test. When no pool holds the block, size is left
// untouched.
u32 BlockPoolSet::GetBlockSize(u32 block, be<u32>* size) {
  for (BlockPool *pool = Pools(), *end = PoolsEnd(); pool < end; ++pool) {
    if (pool->Owns(block)) {
      if (size != nullptr) {
        *size = pool->blockSize.value();
      }
      return 1;
    }
  }
  return 0;
}

u32 BlockPoolSet::GetLargestFreeBlock() {
  u32 largest = 0;
  for (BlockPool *pool = Pools(), *end = PoolsEnd(); pool < end; ++pool) {
    largest = std::max(largest, pool->GetLargestFreeBlock());
  }
  return largest;
}

// Adds up whole blocks, so tail bytes of a pool count neither as used nor as free. Ten blocks of
// 32 with 4 free add 192 used and 128 free bytes.
void BlockPoolSet::GetStatistics(HeapStatistics* statistics) {
  u32 used_bytes = 0;
  u32 free_bytes = 0;
  u32 used_blocks = 0;
  u32 free_blocks = 0;
  u32 last_size = 0;
  for (BlockPool *pool = Pools(), *end = PoolsEnd(); pool < end; ++pool) {
    const u32 total = pool->TotalBlocks();
    const u32 free_count = pool->FreeCount();
    const u32 used = total - free_count;
    used_bytes += used * pool->blockSize;
    free_bytes += free_count * pool->blockSize;
    used_blocks += used;
    free_blocks += free_count;
    last_size = pool->blockSize;
  }
  // Tested after the walk, so the checks inside FreeCount run for a null argument too.
  if (statistics == nullptr) {
    return;
  }
  statistics->usedBytes = used_bytes;
  statistics->freeBytes = free_bytes;
  statistics->largestFree = last_size;
  statistics->usedBlocks = used_blocks;
  statistics->availableCount = free_blocks;
  statistics->totalCount = used_blocks + free_blocks;
}

// No serial number is stored with a block here, so the answer is 0 for any range.
u32 BlockPoolSet::HasBlocksInSerialRange(u32, u32) { return 0; }

u32 BlockPoolSet::ReportBlocksInSerialRange(u32, u32, u32) { return 0; }

void BlockPoolSet::MarkBlock(u32) {}

u32 BlockPoolSet::WalkBlocks(u32 visitor) {
  // The visitor receives the summary by guest address, so it lives on the guest stack; the same
  // one is refilled for each pool.
  GuestStackFrame frame(sizeof(PoolSummary));
  PoolSummary& summary = *frame.as<PoolSummary>();
  for (BlockPool *pool = Pools(), *end = PoolsEnd(); pool < end; ++pool) {
    summary.blockSize = pool->blockSize.value();
    summary.totalBlocks = pool->TotalBlocks();
    summary.freeBlocks = pool->FreeCount();
    // A pool's summary goes out before its blocks, and a 0 from either ends the walk over the
    // remaining pools.
    if (BlockVisitor::VisitPool(visitor, frame.address()) == 0) {
      return 0;
    }
    if (pool->ReportBlocks(visitor) == 0) {
      return 0;
    }
  }
  return 1;
}

// Only the first pool in table order that holds the address is asked. If none does, the answer is
// 1, as in the pool's own method.
u32 BlockPoolSet::ReportBlockHolding(u32 address, u32 visitor) {
  for (BlockPool *pool = Pools(), *end = PoolsEnd(); pool < end; ++pool) {
    if (pool->Owns(address) != 0) {
      return pool->ReportBlockHolding(address, visitor);
    }
  }
  return 1;
}

void BlockPoolSet::Dump() {
  for (BlockPool *pool = Pools(), *end = PoolsEnd(); pool < end; ++pool) {
    pool->Dump();
  }
}

// --- PoolSetShadow

std::atomic<u32> PoolSetShadow::generation_{0};
PoolSetShadow PoolSetShadow::current_;

namespace {

// A fresh address space has no shadowed set yet; one put back to a kept
// state keeps its set but reads the records again.
void ForgetShadowedSet() { PoolSetShadow::Attach(nullptr); }
std::function<void()> KeepShadowedSet() {
  return [set = PoolSetShadow::Shadowed()] { PoolSetShadow::Attach(set); };
}
const tol::StateResetRegistrar g_reset_shadow("pool set shadow", &ForgetShadowedSet, &KeepShadowedSet);

}  // namespace

// Only changes which set is shadowed. The copy stays unusable until the next successful Read; null
// detaches the set.
void PoolSetShadow::Attach(const BlockPoolSet* set) {
  current_.set_ = set;
  current_.usable_ = false;
  LayoutChanged();
}

// Needs an attached set, since set_ is dereferenced without a test. Null means that the table
// could not be copied and the walking methods have to serve it.
const PoolSetShadow* PoolSetShadow::Read() { return ReadInto(current_, *current_.set_) ? &current_ : nullptr; }

bool PoolSetShadow::ReadInto(PoolSetShadow& copy, const BlockPoolSet& set) {
  copy.space_ = tol::memory::SpaceSerial();
  copy.generation_read_ = generation_.load(std::memory_order_relaxed);
  // Set back to true only at the very end, so every early return leaves the copy marked unusable
  // even if part of it was filled.
  copy.usable_ = false;
  const u32 first = set.firstPool;
  const u32 bytes = set.poolsEnd - first;
  // A table the walk would read in part, or one beyond the copy's room,
  // stays with the walk.
  if (first == 0 || set.poolsEnd < first || bytes % sizeof(BlockPool) != 0 || bytes / sizeof(BlockPool) > kMaxPools) {
    return false;
  }
  const u32 count = bytes / static_cast<u32>(sizeof(BlockPool));
  copy.records_ = Translate<BlockPool>(first);
  u32 begin[kMaxPools];
  u32 end[kMaxPools];
  u32 size[kMaxPools];
  u32 waste[kMaxPools];
  u32 max_size = 0;
  for (u32 i = 0; i < count; ++i) {
    begin[i] = copy.records_[i].begin;
    end[i] = copy.records_[i].countOrEnd;
    size[i] = copy.records_[i].blockSize;
    waste[i] = copy.records_[i].wasteLimit;
    max_size = std::max(max_size, size[i]);
  }
  // The request table ends at kMaxSize. With no block larger than that, a request beyond the table
  // fits no pool anyway.
  if (max_size > kMaxSize) {
    return false;
  }

  // The pools each request size tries, as the walk skips and stops.
  const bool sorted = set.sortedBySize != 0;
  // Repeats the choices of AllocateWalking but leaves out the free lists, which change with each
  // allocation. For sizes 16, 32, 64 with limits 16, 32, 40, a request of 20 skips the first,
  // tries the second and stops at the third, as 64 - 20 = 44 is over 40.
  for (u32 request = 0; request <= kMaxSize; ++request) {
    u32 i = 0;
    if (sorted) {
      for (u32 j = 0; j < count; ++j) {
        i += size[j] < request ? 1u : 0u;
      }
    }
    u8 tries = 0;
    for (; i < count; ++i) {
      if (size[i] < request) {
        continue;
      }
      if (size[i] - request >= waste[i]) {
        break;
      }
      // One bit per pool in a u8, so kMaxPools must not exceed 8.
      tries = static_cast<u8>(tries | (1u << i));
    }
    copy.tries_[request] = tries;
  }

  // The holders: every pool bound is a multiple of the chunk from the
  // lowest, so each chunk has one answer.
  u32 low = 0xFFFFFFFF;
  u32 high = 0;
  for (u32 i = 0; i < count; ++i) {
    // A pool without any range holds no address, and its bounds would only make the chunks
    // smaller.
    if (begin[i] < end[i]) {
      low = std::min(low, begin[i]);
      high = std::max(high, end[i]);
    }
  }
  copy.holderBase_ = 0;
  copy.holderSpan_ = 0;
  copy.holderShift_ = 0;
  // Otherwise no pool has a range, and the span of 0 set above covers no address.
  if (low < high) {
    u32 grain = 0;
    for (u32 i = 0; i < count; ++i) {
      if (begin[i] < end[i]) {
        grain |= (begin[i] - low) | (end[i] - low);
      }
    }
    // The lowest set bit of all offsets is the largest power of two dividing each of them. Pools
    // 0x1000-0x1080 and 0x1080-0x10C0 give grain 0xC0, shift 6 and three chunks held by 0, 0, 1.
    // The grain is not 0, because high lies above low.
    const u32 shift = static_cast<u32>(std::countr_zero(grain));
    const u32 chunks = (high - low) >> shift;
    if (chunks > kMaxChunks) {
      return false;
    }
    for (u32 c = 0; c < chunks; ++c) {
      const u32 at = low + (c << shift);
      u8 holder = kNoHolder;
      for (u32 i = 0; i < count; ++i) {
        if (begin[i] <= at && at < end[i]) {
          holder = static_cast<u8>(i);
          // The first match wins, as in FreeWalking, should ranges overlap. A chunk in a gap
          // between pools keeps kNoHolder.
          break;
        }
      }
      copy.holders_[c] = holder;
    }
    copy.holderBase_ = low;
    copy.holderSpan_ = high - low;
    copy.holderShift_ = shift;
  }
  copy.usable_ = true;
  return true;
}

// Reads the guest table again into a separate copy and compares the results, leaving current_
// unchanged. The generation is not compared, so equal contents match even if it has moved on.
bool PoolSetShadow::MatchesGuest() {
  const PoolSetShadow& s = current_;
  if (s.set_ == nullptr || !s.usable_) {
    return false;
  }
  PoolSetShadow fresh;
  if (!ReadInto(fresh, *s.set_)) {
    return false;
  }
  const u32 chunks = fresh.holderSpan_ >> fresh.holderShift_;
  // Span and shift are compared before the holders, so chunks fits both copies by then. Entries
  // past it are not written by a read and must stay out of the comparison.
  return s.space_ == fresh.space_ && s.records_ == fresh.records_ &&
         std::equal(s.tries_, s.tries_ + kMaxSize + 1, fresh.tries_) && s.holderBase_ == fresh.holderBase_ &&
         s.holderSpan_ == fresh.holderSpan_ && s.holderShift_ == fresh.holderShift_ &&
         std::equal(s.holders_, s.holders_ + chunks, fresh.holders_);
}
