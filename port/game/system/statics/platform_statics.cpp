/*
 * Binds host functions that do nothing, or only write a trace line, to the guest addresses of the
 * empty destructors and of the platform libraries' set-up and clean-up. One static object does all
 * of it in its constructor, before main, so that later look-ups by address find a function.
 */
#include "port/game/system/statics/platform_statics.h"

#include <utility>

#include "port/game/core/statics/startup_log.h"
#include "port/game/core/statics/static_initialisers.h"

namespace {

void EmptyDestructor() {}

// Instantiated once for each address, because a guest function gets no argument that would tell it
// which address was called.
template <size_t I>
void PlatformLibraryInitialiser() {
  TOL_LOG_TRACE(StartupLog(), "Platform library set-up {:08X}: the stand-in sets itself up",
                kPlatformLibraryInitialisers[I]);
}

template <size_t I>
void PlatformLibraryDestructor() {
  TOL_LOG_TRACE(StartupLog(), "Platform library clean-up {:08X}: the stand-in cleans up after itself",
                kPlatformLibraryDestructors[I]);
}

template <size_t... I>
void RegisterEmptyDestructors(std::index_sequence<I...>) {
  [[maybe_unused]] static const tol::runtime::GuestFunctionRegistrar functions[] = {
      {kEmptyDestructors[I], ::GuestEntry<&EmptyDestructor>, "EmptyDestructor"}...};
}

// Each initialiser is entered twice: as a guest function, callable by address, and in the table of
// static initialisers.
template <size_t... I>
void RegisterPlatformInitialisers(std::index_sequence<I...>) {
  [[maybe_unused]] static const tol::runtime::GuestFunctionRegistrar functions[] = {
      {kPlatformLibraryInitialisers[I], ::GuestEntry<&PlatformLibraryInitialiser<I>>, "PlatformLibraryInitialiser"}...};
  [[maybe_unused]] static const StaticInitialiserRegistrar initialisers[] = {
      {kPlatformLibraryInitialisers[I], &PlatformLibraryInitialiser<I>}...};
}

template <size_t... I>
void RegisterPlatformDestructors(std::index_sequence<I...>) {
  [[maybe_unused]] static const tol::runtime::GuestFunctionRegistrar functions[] = {
      {kPlatformLibraryDestructors[I], ::GuestEntry<&PlatformLibraryDestructor<I>>, "PlatformLibraryDestructor"}...};
}

struct Registrations {
  Registrations() {
    RegisterEmptyDestructors(std::make_index_sequence<kEmptyDestructors.size()>());
    RegisterPlatformInitialisers(std::make_index_sequence<kPlatformLibraryInitialisers.size()>());
    RegisterPlatformDestructors(std::make_index_sequence<kPlatformLibraryDestructors.size()>());
  }
};
const Registrations g_registrations;

}  // namespace
