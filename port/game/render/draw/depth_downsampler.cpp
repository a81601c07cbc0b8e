/*
 * Stores a source and a destination value in a guest-memory object and logs each call. Construct
 * delegates to Bind, so it records two entries; Apply leaves the object untouched.
 */
#include "port/game/render/draw/depth_downsampler.h"

#include "kit/system/call_log.h"

void DepthDownsampler::Construct(u32 object, u32 source, u32 destination) {
  tol::system::CallLog::Record("DepthDownsampler::Construct");
  Bind(object, source, destination);
}

void DepthDownsampler::Bind(u32 object, u32 source, u32 destination) {
  tol::system::CallLog::Record("DepthDownsampler::Bind");
  auto& d = *Translate<DepthDownsampler>(object);
  d.source = source;
  d.destination = destination;
}

void DepthDownsampler::Apply(u32) { tol::system::CallLog::Record("DepthDownsampler::Apply"); }
