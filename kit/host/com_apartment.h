#pragma once

namespace tol::platform {

// Entering and leaving a single-threaded COM apartment. Only Windows has
// one; elsewhere both succeed and do nothing.
bool InitializeApartmentThreaded();
void UninitializeApartment();

}  // namespace tol::platform
