/*
 * Builds the surroundings the system object's tests run in and puts the host-side settings back
 * afterwards. SetUp installs scripted pads as the current input system. A test then calls
 * StartSystem, which makes the user manager before running StartupInit, and can pass the result on
 * to CreateGame. UseTestClock redirects the time query of one object to g_test_clock_ms, which
 * SetUp returns to 0.
 */
#include "port/game/system/services/system_test_support.h"

#include "kit/system/command_line.h"
#include "kit/system/system_settings.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/net/online/user_manager.h"
#include "port/game/system/services/startup.h"
#include "testing/scripted_pad_source.h"

namespace system_test {

u32 g_test_clock_ms = 0;

namespace {
u32 TestClock(u32) { return g_test_clock_ms; }
}  // namespace

void SystemTest::SetUp() {
  GuestTest::SetUp();
  auto source = std::make_unique<orv::testing::ScriptedPadSource>();
  // The raw pointer is taken before the move hands ownership to input_, so pads_ is valid only
  // while input_ lives.
  pads_ = source.get();
  input_ = std::make_unique<tol::input::InputSystem>(std::move(source));
  tol::input::SetCurrentInputSystem(input_.get());
  g_test_clock_ms = 0;
}

void SystemTest::TearDown() {
  // The global pointer is cleared before the input system is destroyed, so it never refers to a
  // dead object.
  tol::input::SetCurrentInputSystem(nullptr);
  input_.reset();
  tol::kernel::SetVideoModeSettings({});
  tol::kernel::SetGameRegion(tol::kernel::kGameRegionNorthAmerica);
  tol::kernel::SetLanguage(tol::kernel::kLanguageEnglish);
  tol::kernel::SetTitleCommandLine("");
  GuestTest::TearDown();
}

void SystemTest::CreateUserManager() {
  u32 block = AllocatorA().Allocate(kUserManagerSize, 0);
  *UserManagerInstance() = UserManager::Construct(block);
}

SystemServices& SystemTest::StartSystem() {
  CreateUserManager();
  auto* system = Translate<SystemServices>(image_.Reserve(sizeof(SystemServices)));
  VertexLayoutMap::Construct();  // the program's static initialiser, before main
  StartupInit(system);
  return *system;
}

GameApp& SystemTest::CreateGame(SystemServices& system) {
  auto* game = Translate<GameApp>(image_.Reserve(sizeof(GameApp)));
  game->classTable = GameAppClassTable();
  game->system = system.address();
  game->lastStepOfFrame = 1;
  game->elapsedEnabled = 1;
  game->requestId = kStartStateId;
  GameAppInstance() = game->address();
  return *game;
}

void UseTestClock(SystemServices& system, orv::testing::ImageBuilder& image) {
  // The class table is copied and only the copy is changed, so other objects using the original
  // keep their clock.
  std::vector<u32> slots(system_slot::kSystemServicesSlotCount);
  for (u32 i = 0; i < slots.size(); ++i) {
    slots[i] = Load<u32>(SystemServicesClassTable() + 4 * i);
  }
  slots[system_slot::kGetTimeMs / 4] = orv::testing::ImageBuilder::Bind(::GuestEntry<&TestClock>, "TestClock");
  system.base.classTable = image.DispatchTable(slots);
}

}  // namespace system_test
