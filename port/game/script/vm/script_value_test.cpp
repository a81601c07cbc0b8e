/*
 * Follows script values through their whole life: setting, copying, assigning, releasing and
 * naming. Most tests compare the count stored in a string block and the number of heap blocks in
 * use before and after, so both a lost reference and a leaked block show up. Types with a
 * descriptor are observed through a recording type, and broken type codes through the captured
 * log.
 */
#include "port/game/script/vm/script_value.h"

#include <gtest/gtest.h>

#include "port/game/script/heap/small_block_allocator.h"
#include "port/game/script/vm/vm_test_support.h"

namespace {

using orv::testing::ScopedLogCapture;

using ScriptValueTest = VmTest;

TEST_F(ScriptValueTest, ACountedStringIsFreedWhenItsLastHolderLetsGo) {
  u32 before = UsedBlocks();
  ScriptValue* a = String("shared");
  ScriptValue* b = Value();
  ScriptValue* c = Value();
  EXPECT_EQ(CountOf(a), 1);
  // The copy and the assignment each add a holder, taking the count from 1 to 3, but they share
  // the text: only one block is in use. Release and Destroy then give back one reference each.
  b->CopyConstruct(a);
  c->Assign(b);
  EXPECT_EQ(CountOf(a), 3);
  EXPECT_EQ(UsedBlocks(), before + 1);
  b->Release();
  c->Destroy();
  EXPECT_EQ(CountOf(a), 1);
  a->Release();
  EXPECT_EQ(UsedBlocks(), before);
}

TEST_F(ScriptValueTest, AssignmentKeepsCountsRightForSelfAndSharedBlocks) {
  ScriptValue* a = String("x");
  // The value is its own only holder. Dropping that reference before taking the new one would
  // bring the count to 0 and free the text being assigned.
  a->Assign(a);
  EXPECT_EQ(CountOf(a), 1);
  ScriptValue* b = Value();
  b->CopyConstruct(a);
  // The destination already holds the same block: -1, then +1.
  b->Assign(a);
  EXPECT_EQ(CountOf(a), 2);
  // Overwriting a string with an integer releases it.
  b->SetInt(5);
  EXPECT_EQ(CountOf(a), 1);
  EXPECT_EQ(b->type, ScriptType::Int);
  EXPECT_EQ(b->payload, 5u);
}

TEST_F(ScriptValueTest, ReleasingACountOfZeroLeavesTheStickyCountAndTheBlock) {
  u32 before = UsedBlocks();
  u32 block = Block("orphan");
  // Value only writes the two words and takes no reference, so the block still has count 0 when
  // Release is called.
  ScriptValue* v = Value(block + 2, ScriptType::String);
  v->Release();
  EXPECT_EQ(ScriptString::Count(block), kScriptStringStickyCount);
  // Sticky: further releases and references change nothing and free nothing.
  v->Release();
  v->AddRef();
  EXPECT_EQ(ScriptString::Count(block), kScriptStringStickyCount);
  // The block stays allocated for good once its count is sticky, which is why one more block
  // remains in use here.
  EXPECT_EQ(UsedBlocks(), before + 1);
}

TEST_F(ScriptValueTest, ACountThatWouldWrapToZeroSticksAndTheBlockStaysAlive) {
  u32 before = UsedBlocks();
  ScriptValue* v = String("popular");
  u32 block = v->payload - 2;
  // Sets the 16-bit count one below its top, so that the first AddRef reaches 0xFFFF and the
  // second would overflow.
  Store<u16>(block, 0xFFFE);
  v->AddRef();
  EXPECT_EQ(ScriptString::Count(block), 0xFFFF);
  v->AddRef();  // would have wrapped to 0
  EXPECT_EQ(ScriptString::Count(block), 0xFFFF);
  // The count no longer tells how many holders there are, so releases must not lower it; otherwise
  // the text could be freed under a remaining holder.
  for (int i = 0; i < 3; ++i) {
    v->Release();
  }
  EXPECT_EQ(ScriptString::Count(block), 0xFFFF);
  EXPECT_EQ(UsedBlocks(), before + 1);
  EXPECT_EQ(TextOf(v->payload), "popular");
}

TEST_F(ScriptValueTest, PlainTypesAreReleasedWithoutEffect) {
  ScopedLogCapture log;
  for (s32 type : {ScriptType::Nil, ScriptType::Float, ScriptType::Int, ScriptType::UInt, ScriptType::Handle,
                   ScriptType::StaticString, ScriptType::ObjectAddress}) {
    // An arbitrary word serves as payload: for these types neither operation may change it or
    // raise the assertion.
    ScriptValue* v = Value(0x1234, type);
    v->AddRef();
    v->Release();
    EXPECT_EQ(v->payload, 0x1234u) << type;
    EXPECT_EQ(v->type, type);
  }
  EXPECT_FALSE(log.Contains(kAssertionTrap));
}

TEST_F(ScriptValueTest, ABrokenTypeCodeRaisesTheAssertionInEveryReferenceOperation) {
  for (s32 type : {-1, ScriptTypeRegistry::Count(), 200}) {
    ScopedLogCapture log;
    ScriptValue* v = Value(0x1234, type);
    v->AddRef();
    v->Release();
    EXPECT_EQ(v->GetTypeName(), ScriptTypeRegistry::UnknownName());
    // One message each from AddRef, Release and GetTypeName.
    EXPECT_EQ(log.Messages().size(), 3u) << type;
  }
}

TEST_F(ScriptValueTest, DescriptorTypesCountThroughTheirDescriptor) {
  RecordingType& t = RecordingType::Install(image_);
  ScriptValue* v = Value(0xABC0, t.code);
  ScriptValue* w = Value();
  // Copying takes the only recorded reference, because Value took none for v. Overwriting w and
  // releasing v then record two releases, which is why the lists below differ in length.
  w->CopyConstruct(v);
  w->SetInt(1);
  v->Release();
  EXPECT_EQ(t.addRefs, std::vector<u32>{0xABC0});
  EXPECT_EQ(t.releases, (std::vector<u32>{0xABC0, 0xABC0}));
  // Release leaves the type code in place, so the name can still be looked up.
  EXPECT_EQ(TextOf(v->GetTypeName()), "recording");
}

TEST_F(ScriptValueTest, SettersWriteTheirTypesAndCopyTextsOnlyForCountedStrings) {
  u32 text = Text("hello");
  ScriptValue* v = Value();
  // The counted form copies the text into a block of its own, so its payload differs from the
  // source address; SetStaticString below keeps that address and counts nothing.
  v->SetString(text);
  EXPECT_EQ(v->type, ScriptType::String);
  EXPECT_NE(v->payload, text);
  EXPECT_EQ(TextOf(v->payload), "hello");
  EXPECT_EQ(CountOf(v), 1);
  u32 first_block = v->payload - 2;

  v->SetStaticString(text);
  EXPECT_EQ(v->type, ScriptType::StaticString);
  EXPECT_EQ(v->payload, text);
  // The argument is a double and is stored in single precision, hence the comparison with 0.1f.
  v->SetFloat(0.1);
  EXPECT_EQ(v->type, ScriptType::Float);
  EXPECT_EQ(v->AsFloat(), 0.1f);
  v->SetUInt(0xFFFFFFFF);
  EXPECT_EQ(v->type, ScriptType::UInt);

  u32 block = Block("held");
  // Takes the block's address, not the text's, and stores the address plus 2. The new block goes
  // from count 0 to 1.
  v->SetStringBlock(block);
  EXPECT_EQ(v->payload, block + 2);
  EXPECT_EQ(ScriptString::Count(block), 1);
  ScriptValue* w = Value();
  // Reads the payload through a pointer and takes a reference of its own, so v and w both hold the
  // block.
  w->SetFrom(&v->payload, ScriptType::String);
  EXPECT_EQ(ScriptString::Count(block), 2);
  (void)first_block;
}

TEST_F(ScriptValueTest, SettingAValueFromItsOwnTextOrBlockKeepsTheBlockAlive) {
  u32 before = UsedBlocks();
  ScriptValue* v = String("self");
  v->SetString(v->payload);  // a copy of its own text, made before the old block goes
  EXPECT_EQ(TextOf(v->payload), "self");
  EXPECT_EQ(CountOf(v), 1);
  // The block passed in is the one already held, with count 1. Releasing the old content first
  // would free it before the new reference was taken.
  v->SetStringBlock(v->payload - 2);
  EXPECT_EQ(CountOf(v), 1);
  EXPECT_EQ(TextOf(v->payload), "self");
  // The source word is the value's own payload, so it has to be read before the value is
  // overwritten.
  v->SetFrom(&v->payload, ScriptType::String);
  EXPECT_EQ(CountOf(v), 1);
  EXPECT_EQ(UsedBlocks(), before + 1);
  v->Release();
  EXPECT_EQ(UsedBlocks(), before);
}

TEST_F(ScriptValueTest, AnEmptyTextTakesAThreeByteBlockWithCountOne) {
  u32 before = HeapUse().usedBytes;
  ScriptValue* v = Value();
  v->SetString(Text(""));
  EXPECT_EQ(CountOf(v), 1);
  EXPECT_EQ(TextOf(v->payload), "");
  EXPECT_EQ(HeapUse().usedBytes, before + 8);  // 3 bytes, rounded to the heap's 8
}

TEST_F(ScriptValueTest, StringBlocksFromTextsCopyTheirBytes) {
  u32 text = Text("abcdef");
  // A new block has count 0, as no value holds it yet. These calls answer the block's address, so
  // the text is found 2 bytes further on.
  u32 whole = ScriptString::CreateFromText(text);
  u32 part = ScriptString::CreateFromTextN(text, 3);
  EXPECT_EQ(ScriptString::Count(whole), 0);
  EXPECT_EQ(TextOf(whole + 2), "abcdef");
  EXPECT_EQ(TextOf(part + 2), "abc");
  be<u32>* out = Translate<be<u32>>(image_.Reserve(4, 4));
  // Unlike the two calls above, this one stores the address of the text itself, ready for use as a
  // payload.
  ScriptString::CreateInto(out, text);
  EXPECT_EQ(TextOf(*out), "abcdef");

  ScriptValue* d = Value(0xDEAD, 99);  // treated as empty: not released
  ScriptString::Duplicate(d, text);
  EXPECT_EQ(d->type, ScriptType::String);
  EXPECT_EQ(CountOf(d), 1);
  // The block functions work from the start of the block, so the payload is moved back over the
  // 2-byte count.
  ScriptString::AddRefBlock(d->payload - 2);
  EXPECT_EQ(CountOf(d), 2);
  ScriptString::ReleaseBlock(d->payload - 2);
  EXPECT_EQ(CountOf(d), 1);
}

TEST_F(ScriptValueTest, ABlockOfZeroBytesIsRefusedWithTheAssertion) {
  ScopedLogCapture log;
  u32 before = UsedBlocks();
  EXPECT_EQ(ScriptString::Allocate(0), 0u);
  EXPECT_TRUE(log.Contains(kAssertionTrap));
  EXPECT_EQ(UsedBlocks(), before);
}

TEST_F(ScriptValueTest, AStringThatCannotBeAllocatedLeavesNilInsteadOfWritingThroughZero) {
  // Take the whole region, so no copy fits.
  u32 hog = SmallBlockAlloc(0xFFFE8);
  // If this allocation failed, the heap would still have room and the checks below would not
  // exercise the failure.
  ASSERT_NE(hog, 0u);
  ScriptValue* v = Value();
  v->SetString(Text("no room"));
  EXPECT_EQ(v->type, ScriptType::Nil);
  EXPECT_EQ(v->payload, 0u);
  ScriptString::Duplicate(v, Text("no room"));
  EXPECT_EQ(v->type, ScriptType::Nil);
  // No value owns this block, so it is freed by hand.
  SmallBlockFree(hog);
}

TEST_F(ScriptValueTest, ConstructWritesAndCountsWithoutReleasingTheOldContent) {
  ScriptValue* old = String("old");
  ScriptValue* s = String("new");
  ScriptValue* v = Value();
  v->CopyConstruct(old);
  // Construct treats its target as empty storage. The reference v held on the old text is not
  // given back, so that count stays at 2; a value that already holds something counted needs
  // Assign or a setter instead.
  EXPECT_EQ(v->Construct(s->payload, ScriptType::String), v);
  EXPECT_EQ(CountOf(s), 2);
  EXPECT_EQ(CountOf(old), 2);  // not released
  EXPECT_EQ(GuestCall<u32>(0x8212F3B0, v->address(), 7u, ScriptType::Int), v->address());
  EXPECT_EQ(v->type, ScriptType::Int);
}

TEST_F(ScriptValueTest, TypeNamesComeFromTheDescriptorOrTheBuiltInTable) {
  struct Case {
    s32 type;
    const char* name;
  } cases[] = {{ScriptType::Nil, "nil"},
               {ScriptType::Float, "float"},
               {ScriptType::Int, "int"},
               {ScriptType::UInt, "uint"},
               {ScriptType::Handle, "handle"},
               {ScriptType::String, "string"},
               {ScriptType::StaticString, "static string"},
               {ScriptType::ObjectAddress, "object"},
               {ScriptType::Array, "array"},
               {ScriptType::Table, "table"}};
  for (const Case& c : cases) {
    // The payload is 0 throughout, so the name has to come from the type code alone.
    EXPECT_EQ(TextOf(Value(0, c.type)->GetTypeName()), c.name);
  }
}

TEST_F(ScriptValueTest, TheNilValueSitsAtItsImageAddressAndReadsNil) {
  // The guest address is part of the contract, so it is checked along with the contents.
  EXPECT_EQ(NilScriptValue().address(), kNilScriptValueAddress);
  EXPECT_EQ(NilScriptValue().type, ScriptType::Nil);
  EXPECT_EQ(NilScriptValue().payload, 0u);
}

}  // namespace
