#include "port/game/render/shaders/precompiled_shaders.h"

#include <cstring>
#include <initializer_list>
#include <string>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/render/shader_gen/shader_generators.h"
#include "port/game/render/shaders/file_to_memory.h"
#include "port/game/render/shaders/shader_cache.h"

namespace {

const GuestGlobal<PrecompiledShaderFileTexts> g_file_texts("PrecompiledShaderFileTexts");

tol::LogCategoryId ShaderLog() {
  static const tol::LogCategoryId id = tol::RegisterLogCategory("render");
  return id;
}

// Texts read from the image are cut at this length.
constexpr u32 kMaxArgumentText = 1024;

struct NameArgument {
  bool isText;
  u32 value;
};

void AppendText(std::string& out, u32 text) {
  for (u32 i = 0; text != 0 && i < kMaxArgumentText; ++i) {
    char c = static_cast<char>(Load<u8>(text + i));
    if (c == 0) {
      break;
    }
    out.push_back(c);
  }
}

// The run time's formatting as the file names use it: %s takes the next
// argument as a text, %d and %u as a number, %% is a percent sign; anything
// else is copied as it stands. Answers false when the name does not fit the
// buffer with its terminator; the buffer then holds an empty name.
bool FormatName(u32 buffer, u32 format, std::initializer_list<NameArgument> arguments) {
  std::string name;
  auto next = arguments.begin();
  for (u32 i = 0; format != 0 && i < kMaxArgumentText; ++i) {
    char c = static_cast<char>(Load<u8>(format + i));
    if (c == 0) {
      break;
    }
    char conversion = c == '%' ? static_cast<char>(Load<u8>(format + i + 1)) : 0;
    if (conversion == '%') {
      name.push_back('%');
      ++i;
    } else if ((conversion == 's' || conversion == 'd' || conversion == 'u') && next != arguments.end()) {
      if (conversion == 's') {
        AppendText(name, next->isText ? next->value : 0);
      } else if (conversion == 'd') {
        name += std::to_string(static_cast<s32>(next->value));
      } else {
        name += std::to_string(next->value);
      }
      ++next;
      ++i;
    } else {
      name.push_back(c);
    }
  }
  if (name.size() + 1 > kPrecompiledShaderNameSize) {
    Store<u8>(buffer, 0);
    return false;
  }
  std::memcpy(Translate<u8>(buffer), name.data(), name.size());
  Store<u8>(buffer + static_cast<u32>(name.size()), 0);
  return true;
}

void LoadFile(const char* kind, u32 file_tag, u32 closing, void (*add)(u32 data, u32 size)) {
  const PrecompiledShaderFileTexts& texts = g_file_texts.get();
  GuestStackFrame frame(kPrecompiledShaderNameSize + 4);
  const u32 name = frame.address();
  const u32 out_data = name + kPrecompiledShaderNameSize;
  Store<u32>(out_data, 0);
  // A name past the buffer is left out instead of written past it.
  if (!FormatName(name, texts.format,
                  {{true, texts.first}, {true, texts.second}, {true, texts.path}, {true, file_tag}, {false, 0},
                   {true, closing}})) {
    TOL_LOG_WARN(ShaderLog(), "Precompiled {} shader file: its name is longer than {} bytes; the file is not loaded",
                 kind, kPrecompiledShaderNameSize - 1);
    return;
  }
  s32 size = LoadFileToMemory(name, out_data);
  if (size > 0) {
    u32 data = Load<u32>(out_data);
    add(data, static_cast<u32>(size));
    FreeMemory(data);
  }
}

constexpr u32 kLoadRecordDataOffset = 8;
constexpr u32 kLoadRecordSizeOffset = 12;
constexpr u32 kOwnerFirstTableOffset = 8;
constexpr u32 kOwnerSecondTableOffset = 12;

}  // namespace

PrecompiledShaderFileTexts& PrecompiledShaderFileTextWords() { return g_file_texts.get(); }

void ShaderCache::LoadPrecompiledFiles() {
  LoadFile("vertex", VertexShaderGenerator::GetFileTag(), g_file_texts.get().vertexClosing,
           AddPrecompiledVertexShader);
  LoadFile("pixel", PixelShaderGenerator::GetFileTag(), g_file_texts.get().pixelClosing, AddPrecompiledPixelShader);
  ShaderCacheState().lookupSwitch = 1;
}

void ShaderCache::OnVertexFileLoaded(u32 load_record) {
  AddPrecompiledVertexShader(Load<u32>(load_record + kLoadRecordDataOffset),
                             Load<u32>(load_record + kLoadRecordSizeOffset));
  ShaderCacheState().vertexSetLoaded = 1;
}

void ShaderCache::OnPixelFileLoaded(u32 load_record) {
  AddPrecompiledPixelShader(Load<u32>(load_record + kLoadRecordDataOffset),
                            Load<u32>(load_record + kLoadRecordSizeOffset));
  ShaderCacheState().pixelSetLoaded = 1;
}

void ShaderCache::DestroyTables(u32 owner) {
  if (u32 table = Load<u32>(owner + kOwnerFirstTableOffset); table != 0) {
    DestroyFirstTable(table);
    Store<u32>(owner + kOwnerFirstTableOffset, 0);
  }
  if (u32 table = Load<u32>(owner + kOwnerSecondTableOffset); table != 0) {
    DestroySecondTable(table);
    Store<u32>(owner + kOwnerSecondTableOffset, 0);
  }
}
