/*
 * Supplies both apartment calls as stubs that keep no state.
 */
#include "kit/host/com_apartment.h"

namespace tol::platform {

bool InitializeApartmentThreaded() { return true; }
void UninitializeApartment() {}

}  // namespace tol::platform
