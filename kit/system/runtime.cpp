/*
 * Builds the environment a title runs in, loads its image and runs its main thread. Setup creates
 * guest memory, the function table and the subsystems; LoadXexImage then parses the file, copies
 * it into guest memory and binds its imports; PrepareModuleLaunch creates the thread that enters
 * it. The parsed image is kept, because a relaunch wipes guest memory and installs the image again
 * from that copy. Guest memory, file roots and the current audio, input and graphics systems are
 * reached through process-wide state, so one runtime at a time can be set up.
 */
#include "kit/system/runtime.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "kit/core/function_table.h"
#include "kit/core/guest_globals.h"
#include "kit/core/guest_memory.h"
#include "kit/core/guest_thread.h"
#include "kit/core/state_reset.h"
#include "kit/host/logging.h"
#include "kit/host/report_once.h"
#include "kit/system/command_line.h"
#include "kit/system/exports.h"
#include "kit/system/file_roots.h"
#include "kit/system/guest_path_rule.h"
#include "kit/system/kernel_debug.h"
#include "kit/system/xam_input.h"
#include "kit/system/xam_loader.h"
#include "kit/system/xex_image.h"

namespace tol {

namespace {

LogCategoryId Kit() { return GetKitLogCategory(); }

// Import records say what they import in their own word: the record type in
// the top byte (1: a function thunk, 0: a variable) and the ordinal below.
constexpr u32 kImportFunction = 1;
constexpr u32 kImportVariable = 0;

// Answers 0 for an export the kit does not implement, logging it once.
void UnimplementedExport(PPCContext& ctx, u8*) {
  static ReportOnce reported;
  // Guest return addresses are 32-bit.
  u32 lr = static_cast<u32>(ctx.lr);
  // Keyed by return address, so each calling place is logged once, even when several of them call
  // the same export.
  if (reported.First(lr)) {
    TOL_LOG_WARN(Kit(), "Call of an unimplemented system export (return address {:08X})", lr);
  }
  ctx.r[3].u64 = 0;
}

// Does not own the system. Setup publishes it with a release store, and the destructor clears it
// before the object is destroyed.
std::atomic<gpu::IGraphicsSystem*> g_graphics_system{nullptr};

}  // namespace

namespace gpu {
IGraphicsSystem* CurrentGraphicsSystem() { return g_graphics_system.load(std::memory_order_acquire); }
}  // namespace gpu

std::string GuestPathToRelative(std::string_view entry) {
  std::vector<std::string> components;
  std::string relative;
  // A path that cannot be split gives an empty string, which LoadXexImage reports as naming no
  // file.
  if (system::SplitGuestPathComponents(entry, components) != system::GuestPathFault::kNone) {
    return relative;
  }
  for (const std::string& c : components) {
    relative += relative.empty() ? c : "/" + c;
  }
  return relative;
}

Runtime::Runtime(std::filesystem::path game_data_root, std::filesystem::path user_data_root,
                 std::filesystem::path update_data_root, std::filesystem::path cache_root,
                 std::filesystem::path metadata_root)
    : game_data_root_(std::move(game_data_root)),
      user_data_root_(std::move(user_data_root)),
      update_data_root_(std::move(update_data_root)),
      cache_root_(std::move(cache_root)),
      metadata_root_(std::move(metadata_root)) {
  // Reads the members because the parameters have been moved from by now.
  system::SetFileRoots(game_data_root_, user_data_root_);
}

Runtime::~Runtime() {
  // The kit's state goes with the address space, first of all the threads
  // of the platform layer that read guest memory and the audio output.
  if (memory_) {
    ResetRegisteredState();
  }
  input_system_.reset();
  // Clears the shared pointer only if it still refers to this runtime's system, and does so before
  // the system is destroyed.
  if (audio::CurrentAudioSystem() == audio_system_.get()) {
    audio::SetCurrentAudioSystem(nullptr);
  }
  audio_system_.reset();
  if (g_graphics_system.load() == graphics_system_.get()) {
    g_graphics_system.store(nullptr, std::memory_order_release);
  }
  graphics_system_.reset();
  kernel_state_.reset();
  // A runtime whose Setup was refused has no memory of its own and must leave the image installed
  // by another one alone.
  if (memory_) {
    runtime::ResetImage();
    memory_.reset();
  }
}

u32 Runtime::Setup(const PPCImageInfo& image_info, RuntimeConfig config) {
  if (set_up_) {
    TOL_LOG_ERROR(Kit(), "The runtime is already set up");
    return system::kStatusUnsuccessful;
  }
  image_info_ = image_info;
  if (memory::Current() != nullptr) {
    TOL_LOG_ERROR(Kit(), "Another runtime's guest memory is still in use");
    return system::kStatusUnsuccessful;
  }
  memory_ = std::make_unique<memory::GuestMemory>();
  // The earlier check found no current memory, so this does not displace the memory of another
  // runtime.
  memory::SetCurrent(memory_.get());
  // The kit's bookkeeping of an earlier address space (another runtime in
  // this process) does not carry over; this runtime's file roots do.
  ResetRegisteredState();
  system::SetFileRoots(game_data_root_, user_data_root_);
  runtime::ResetImage();
  runtime::InstallImage({image_info.code_base, image_info.code_size, image_info.image_base, image_info.image_size},
                        image_info.func_mappings);

  kernel_state_ = std::make_unique<system::KernelState>();
  // Made before the audio system, whose factory receives a pointer to it.
  dispatcher_ = std::make_unique<runtime::FunctionDispatcher>();
  graphics_system_ = std::move(config.graphics_system);
  g_graphics_system.store(graphics_system_.get(), std::memory_order_release);
  if (config.audio_factory) {
    audio_system_ = config.audio_factory(dispatcher_.get());
    audio::SetCurrentAudioSystem(audio_system_.get());
  }
  if (config.input_factory) {
    input_system_ = config.input_factory(window_ != nullptr);
    input::SetCurrentInputSystem(input_system_.get());
  }
  // Exports registered here, as InitializeKernel does, must be in the table before LoadXexImage
  // binds the imports; one added later would already have been bound as unimplemented.
  if (config.kernel_initializer) {
    config.kernel_initializer(kernel_state_.get());
  }
  set_up_ = true;
  return system::kStatusSuccess;
}

u32 Runtime::LoadXexImage(const std::string& guest_path) {
  if (!set_up_) {
    TOL_LOG_ERROR(Kit(), "LoadXexImage before Setup");
    return system::kStatusUnsuccessful;
  }
  const std::string relative = GuestPathToRelative(guest_path);
  if (relative.empty()) {
    TOL_LOG_ERROR(Kit(), "Image path '{}' names no file of the game data folder", guest_path);
    return system::kStatusNoSuchFile;
  }
  std::filesystem::path host = game_data_root_ / relative;
  std::ifstream in(host, std::ios::binary);
  if (!in) {
    TOL_LOG_ERROR(Kit(), "Cannot open {}", host.string());
    return system::kStatusNoSuchFile;
  }
  // No file longer than the title's image and its headers is read whole.
  std::error_code size_error;
  const u64 file_size = std::filesystem::file_size(host, size_error);
  // Added in 64 bits, so a large image size cannot wrap the limit to a small number.
  const u64 file_limit = u64{image_info_.image_size} + system::kMaxXexHeaderBytes;
  if (size_error || file_size > file_limit) {
    TOL_LOG_ERROR(Kit(), "{}: a file of {} bytes is not an image of at most {:#x} bytes", host.string(),
                  size_error ? 0 : file_size, image_info_.image_size);
    return system::kStatusInvalidImageFormat;
  }
  std::vector<u8> file(static_cast<size_t>(file_size));
  if (!in.read(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(file.size()))) {
    TOL_LOG_ERROR(Kit(), "Cannot read {}", host.string());
    return system::kStatusInvalidImageFormat;
  }
  std::string error;
  std::optional<system::XexImage> image = system::ParseXex(file, error, image_info_.image_size);
  if (!image) {
    TOL_LOG_ERROR(Kit(), "{}: {}", host.string(), error);
    return system::kStatusInvalidImageFormat;
  }
  // Setup installed the title's functions for this image base, so the base must match exactly. A
  // smaller image is accepted, a larger one would run past the range set aside for it.
  if (image->load_address != image_info_.image_base || image->image_size > image_info_.image_size) {
    TOL_LOG_ERROR(Kit(), "{}: image {:08X}+{:X} does not match the title's image {:08X}+{:X}", host.string(),
                  image->load_address, image->image_size, image_info_.image_base, image_info_.image_size);
    return system::kStatusInvalidImageFormat;
  }
  loaded_image_ = std::make_unique<system::XexImage>(std::move(*image));
  loaded_path_ = guest_path;
  InstallLoadedImage();
  kernel::SetTitleImagePath(guest_path);
  // Without a command line of its own the title gets its image path as one. A line that was set
  // earlier is kept and written to guest memory.
  if (kernel::GetTitleCommandLine().empty()) {
    kernel::SetTitleCommandLine(guest_path);
  } else {
    kernel::WriteTitleCommandLine();
  }
  const system::XexImage* loaded = loaded_image_.get();
  entry_point_ = loaded->entry_point;
  kernel_state_->set_title_id(loaded->title_id);
  TOL_LOG_INFO(Kit(), "Loaded {} (title {:08X}, entry {:08X})", guest_path, loaded->title_id, loaded->entry_point);
  return system::kStatusSuccess;
}

void Runtime::InstallLoadedImage() {
  const system::XexImage* image = loaded_image_.get();
  // Copies the whole image, which also puts back the original import records. Binding overwrites
  // the variable records, so a relaunch depends on this copy to find their ordinals again.
  memory::Write(image->load_address, image->image.data(), image->image_size);

  // Bind the import records to the exports the kit implements.
  auto& exports = kernel::ExportTable::Get();
  u32 bound = 0;
  u32 missing = 0;
  for (const system::XexImport& import : image->imports) {
    u32 record = import.record_address;
    // The first comparison keeps the subtraction from going below zero. For an image of 0x1000
    // bytes at 0x82000000, a record at 0x82000FFC is the last that fits, as 0xFFC + 4 is 0x1000.
    if (record < image->load_address || record - image->load_address + 4 > image->image_size) {
      TOL_LOG_WARN(Kit(), "Import record {:08X} of {} lies outside the image; skipped", record, import.library);
      continue;
    }
    u32 word = memory::Load<u32>(record);
    // A word of 0x0100019A is type 1, a function, with ordinal 0x19A; bits 16 to 23 are ignored.
    u32 type = word >> 24;
    u32 ordinal = word & 0xFFFF;
    const kernel::ExportTable::Export* e = exports.Find(import.library, ordinal);
    if (type == kImportFunction) {
      // The record's own address becomes the function's address. Missing functions are registered
      // too, so that calling one logs a warning and answers 0.
      runtime::RegisterHostFunction(e && e->function ? e->function : &UnimplementedExport, record,
                                    e ? e->name : "unimplemented export");
      e ? ++bound : ++missing;
    } else if (type == kImportVariable) {
      if (e && e->variable != 0) {
        // The record now holds the guest address of the variable. For a missing variable it keeps
        // its original word.
        memory::Store<u32>(record, e->variable);
        ++bound;
      } else {
        ++missing;
      }
    }
  }
  if (!image->imports.empty()) {
    TOL_LOG_INFO(Kit(), "Bound {} of {} imports ({} not implemented)", bound, image->imports.size(), missing);
  }
}

bool Runtime::PrepareRelaunch() {
  if (!loaded_image_) {
    return false;
  }
  // The calling thread is itself a guest thread and counts as one. Any other would lose its memory
  // under it in the steps below.
  if (cpu::LiveGuestThreadCount() > 1) {
    TOL_LOG_ERROR(Kit(), "The title cannot relaunch while {} other guest threads run; it ends instead",
                  cpu::LiveGuestThreadCount() - 1);
    return false;
  }
  TOL_LOG_INFO(Kit(), "Relaunching {}", loaded_path_);
  // Copied before the reset and handed back after it, since the launch data is what the title
  // passes to its next run.
  std::vector<u8> launch_data = kernel::GetLaunchData();
  // Everything the title had in memory goes, but the main thread's stack, on
  // which this runs, and the indirect-call table after the image.
  memory::GuestMemory* space = memory::Current();
  space->Decommit(image_info_.image_base, image_info_.image_size);
  space->Decommit(layout::kGlobalsStart, layout::kGlobalsEnd - layout::kGlobalsStart);
  space->Decommit(layout::kVirtualStart, layout::kVirtualEnd - layout::kVirtualStart);
  space->Decommit(layout::kPhysicalStart, layout::kPhysicalEnd - layout::kPhysicalStart);
  // The globals were decommitted above, so their initial values have to be written again before
  // the title runs.
  memory::ApplyGlobalInitializers();
  ResetRegisteredState();
  // Resetting the registered state drops the file roots as well, so they are set again here, as in
  // Setup.
  system::SetFileRoots(game_data_root_, user_data_root_);
  kernel::SetLaunchDataBytes(std::move(launch_data));
  InstallLoadedImage();
  kernel::WriteTitleCommandLine();
  return true;
}

system::object_ref<system::XThread> Runtime::PrepareModuleLaunch() {
  if (entry_point_ == 0) {
    TOL_LOG_ERROR(Kit(), "No image loaded");
    return {};
  }
  PPCFunc* entry = runtime::LookupFunction(entry_point_);
  if (entry == nullptr) {
    TOL_LOG_ERROR(Kit(), "Nothing is registered at the entry point {:08X}", entry_point_);
    return {};
  }
  return system::XThread::Create("main", 4u << 20, [this, entry]() {
    PPCContext& ctx = cpu::CurrentContext();
    // Saved before the first entry, so that every relaunch begins with the same registers instead
    // of those left by the run that ended.
    const PPCContext start = ctx;
    for (;;) {
      try {
        entry(ctx, memory::Base());
        // The entry point answers what main answered: the process's exit code.
        system::XThread::Current()->set_exit_code(static_cast<int>(ctx.r[3].s32));
        return;
      } catch (const system::TitleExit& exit) {
        // The loader ended the title on this thread.
        if (!exit.relaunch || !PrepareRelaunch()) {
          kernel_state_->TerminateTitle();
          return;
        }
      }
      ctx = start;
    }
  });
}

}  // namespace tol

namespace tol::kernel {

void InitializeKernel(system::KernelState*) {
  RegisterXamInputExports();
  RegisterKernelDebugExports();
}

}  // namespace tol::kernel
