/*
 * Checks how RefPtr and RefCountedObject move reference counts, on objects built in a guest image.
 * The objects' class table leads to two recording functions, so a release that reaches zero leaves
 * its calls in g_events in order. SetUp empties that shared log and the watched object before each
 * test.
 */
#include "port/game/core/classes/ref_ptr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ImageBuilder;

std::vector<std::string> g_events;
u32 g_watched = 0;  // an object whose count each destruction reports

void ReleaseResources(u32 object) { g_events.push_back(fmt::format("resources {:08X}", object)); }

// Records the call and frees nothing, so a test can still read the count of a destroyed object.
void Destroy(u32 object, u32 flags) {
  g_events.push_back(fmt::format("destroy {:08X} flags {} watched count {}", object, flags,
                                 g_watched ? Load<s32>(g_watched + RefCountedObject::kRefCountOffset) : 0));
}

class RefPtrTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_events.clear();
    g_watched = 0;
    // The release path calls the fifth slot and then the sixth; the four before them stay 0
    // because these tests never reach them.
    table_ = image_.DispatchTable({0, 0, 0, 0, ImageBuilder::Bind(::GuestEntry<&ReleaseResources>, "ReleaseResources"),
                                   ImageBuilder::Bind(::GuestEntry<&Destroy>, "Destroy")});
  }

  u32 Object(s32 count) {
    u32 object = image_.Object(table_, 64);
    Store<s32>(object + RefCountedObject::kRefCountOffset, count);
    return object;
  }
  s32 Count(u32 object) { return Load<s32>(object + RefCountedObject::kRefCountOffset); }

  ImageBuilder image_;
  u32 table_ = 0;
};

TEST_F(RefPtrTest, AddRefCountsUpAndAnswersTheObject) {
  u32 object = Object(4);
  EXPECT_EQ(RefCountedObject::AddRef(object), object);
  EXPECT_EQ(Count(object), 5);
}

TEST_F(RefPtrTest, ResettingToTheHeldObjectChangesNothing) {
  u32 object = Object(1);
  u32 holder = image_.Words({object});
  RefPtr::Reset(holder, object);
  EXPECT_EQ(Count(object), 1);
  EXPECT_TRUE(g_events.empty());
  // With a count of 1, a release before the add would destroy the object here.
  EXPECT_EQ(RefPtr::AssignCopy(holder, holder), holder) << "a copy from itself";
  EXPECT_EQ(Count(object), 1);
  EXPECT_TRUE(g_events.empty());
  EXPECT_EQ(RefPtr::Get(holder), object);
}

TEST_F(RefPtrTest, TheNewObjectIsReferencedBeforeTheOldOneIsReleased) {
  u32 old_object = Object(1);
  u32 new_object = Object(1);
  // The destroy event reports the new object's count at that moment: 2 shows that its reference
  // was added first, 1 would show the opposite order.
  g_watched = new_object;
  u32 holder = image_.Words({old_object});
  EXPECT_EQ(RefPtr::AssignRaw(holder, new_object), holder);
  EXPECT_EQ(RefPtr::Get(holder), new_object);
  EXPECT_EQ(Count(new_object), 2);
  EXPECT_EQ(Count(old_object), 0);
  EXPECT_EQ(g_events, (std::vector<std::string>{fmt::format("resources {:08X}", old_object),
                                                fmt::format("destroy {:08X} flags 1 watched count 2", old_object)}));
}

TEST_F(RefPtrTest, CopiesAndNullsMoveReferencesBetweenHolders) {
  u32 object = Object(1);
  u32 source = image_.Words({object});
  // The holder starts with a word that is no object: InitNull must overwrite it without releasing
  // it.
  u32 target = RefPtr::InitNull(image_.Words({0xDEAD}));
  EXPECT_EQ(RefPtr::Get(target), 0u);
  RefPtr::AssignCopy(target, source);
  EXPECT_EQ(RefPtr::Get(target), object);
  EXPECT_EQ(Count(object), 2);
  RefPtr::Reset(target, 0);
  EXPECT_EQ(RefPtr::Get(target), 0u);
  EXPECT_EQ(Count(object), 1);
  EXPECT_TRUE(g_events.empty()) << "the source still holds it";
}

}  // namespace
