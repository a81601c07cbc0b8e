// Host objects the guest has not used for a while are let go, cache by
// cache, so that a long run holds no more of them than its recent frames
// use; what is asked for again is made again. And the counts the debug log
// takes as frames go by.
#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "kit/core/process_memory.h"
#include "kit/host/logging.h"
#include "platform/gpu/gl/gl_backend.h"

namespace gpu_gl {

namespace {

// std::erase_if, with the entry open to change on its way out.
template <typename Map, typename Gone>
void EraseWhere(Map& map, Gone gone) {
  for (auto it = map.begin(); it != map.end();) {
    it = gone(*it) ? map.erase(it) : std::next(it);
  }
}

}  // namespace

void Backend::FreeImage(GLuint texture) {
  if (texture == 0) return;
  std::erase_if(framebuffers_, [&](auto& entry) {
    if (entry.first.first != texture && entry.first.second != texture) return false;
    gl_.FramebufferDeleted(entry.second.name);
    FreeFramebuffer(entry.second.name);
    return true;
  });
  gl_.TextureDeleted(texture);
  FreeTexture(texture);
}

void Backend::LetGoOfIdleObjects() {
  const auto idle = [&](u64 used_frame) { return used_frame + kIdleFrames <= frame_; };
  std::erase_if(buffers_, [&](auto& entry) {
    if (!idle(entry.second.used_frame)) return false;
    FreeBuffer(entry.second.buffer);
    for (auto& [k, array] : arrays_) {
      for (auto& binding : array.bindings) {
        if (std::get<0>(binding) == entry.second.buffer) binding = {};
      }
      if (array.element_buffer == entry.second.buffer) array.element_buffer = ~GLuint{0};
    }
    return true;
  });
  // A resolve's image goes with the record of the memory it wrote, given
  // back to the guest's bytes first: what reads that memory later reads
  // the image there, as on the console.
  EraseWhere(textures_, [&](auto& entry) {
    HostTexture& t = entry.second;
    if (!idle(t.used_frame)) return false;
    WriteBackToGuest(t);
    if (t.copy_owed_by != nullptr) std::erase(t.copy_owed_by->copies_owed, &t);
    std::erase_if(resolved_, [&](const ResolvedRange& r) { return r.key == entry.first; });
    FreeImage(t.texture);
    return true;
  });
  // A surface pays what it still owes before it goes.
  EraseWhere(targets_, [&](auto& entry) {
    HostTarget& t = entry.second;
    if (!idle(t.used_frame)) return false;
    while (!t.copies_owed.empty()) PayCopy(*t.copies_owed.front());
    FreeImage(t.texture);
    return true;
  });
  std::erase_if(framebuffers_, [&](auto& entry) {
    if (!idle(entry.second.used_frame)) return false;
    gl_.FramebufferDeleted(entry.second.name);
    FreeFramebuffer(entry.second.name);
    return true;
  });
  std::erase_if(samplers_, [&](auto& entry) {
    if (!idle(entry.second.used_frame)) return false;
    gl_.SamplerDeleted(entry.second.name);
    FreeSampler(entry.second.name);
    return true;
  });
  std::erase_if(programs_, [&](auto& entry) {
    if (!idle(entry.second.used_frame)) return false;
    gl_.ProgramDeleted(entry.second.program);
    FreeProgram(entry.second.program);
    return true;
  });
  std::erase_if(shaders_, [&](auto& entry) {
    if (!idle(entry.second.used_frame)) return false;
    clipping_shaders_.erase(entry.second.name);
    FreeShader(entry.second.name);
    return true;
  });
  EraseWhere(arrays_, [&](auto& entry) {
    VertexArray& array = entry.second;
    if (!idle(array.used_frame)) return false;
    if (last_array_ == &array) {
      last_array_ = nullptr;
      last_elements_.clear();
    }
    gl_.VertexArrayDeleted(array.vao);
    FreeVertexArray(array.vao);
    return true;
  });
  std::erase_if(texts_, [&](auto& entry) { return idle(entry.second.used_frame); });
}

void Backend::ReportCounts() {
  std::string counts;
  for (const auto& [cause, count] : skips_) counts += fmt::format("{}{} x{}", counts.empty() ? "" : "; ", cause, count);
  const auto gpu_written =
      std::count_if(textures_.begin(), textures_.end(), [](const auto& entry) { return entry.second.gpu_written; });
  TOL_LOG_DEBUG(tol::GetKitLogCategory(),
                "Host GPU after {} frames: {} draws; kept: {} textures ({} the GPU wrote), {} surfaces, {} "
                "framebuffers, {} buffers, {} samplers, {} shaders, {} programs, {} vertex arrays, {} for copy draws; "
                "{} KiB resident; skipped: {}",
                presents_, draws_, textures_.size(), gpu_written, targets_.size(), framebuffers_.size(),
                buffers_.size(), samplers_.size(), shaders_.size(), programs_.size(), arrays_.size(), CopyObjectCount(),
                tol::ResidentKilobytes(), counts.empty() ? "nothing" : counts);
}

}  // namespace gpu_gl
