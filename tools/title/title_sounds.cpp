#include "tools/title/title_sounds.h"

#include <fmt/format.h>

#include <cmath>
#include <numbers>

#include "port/game/sound/service/sound_resource_loader.h"
#include "tools/riff/riff_builder.h"
#include "tools/sound_definition/sound_definition_builder.h"

namespace orv::title::sounds {

namespace {

// The sound folder the sound system reads its files from.
constexpr char kSoundFolder[] = "sound\\";

std::string WaveName(const std::string& sound) { return sound + ".wav"; }
// As the definitions name the files: from the game folder.
std::string WavePath(const std::string& sound) { return kSoundFolder + WaveName(sound); }

// A steady tone, starting at a zero crossing.
std::vector<tol::s16> Tone(tol::u32 rate, tol::u32 hz, tol::u32 samples, tol::s16 peak) {
  std::vector<tol::s16> out(samples);
  for (tol::u32 i = 0; i < samples; ++i) {
    const double phase = 2.0 * std::numbers::pi * static_cast<double>(hz) * i / rate;
    out[i] = static_cast<tol::s16>(std::lround(peak * std::sin(phase)));
  }
  return out;
}

// The console's PCM sound files hold their samples in its byte order, which
// the engine plays them in; the builder writes little-endian samples.
std::vector<tol::s16> InGameOrder(std::vector<tol::s16> samples) {
  for (tol::s16& s : samples) {
    s = static_cast<tol::s16>(__builtin_bswap16(static_cast<tol::u16>(s)));
  }
  return samples;
}

std::string Number(float value) { return fmt::format("{}", value); }

}  // namespace

std::string DefinitionFile() { return fmt::format(kSoundDefinitionFormatB, kDefinitions); }

std::string DefinitionText() {
  using namespace orv::tools;
  SoundDocument d;
  // "Streamed" reads a record from a file of its own; its Stream flag says
  // whether the data stays in the file.
  d.waveData = {{WaveName(kEffect), "Streamed", "Pcm", WavePath(kEffect), std::nullopt, "0"},
                {WaveName(kLoop), "Streamed", "Adpcm", WavePath(kLoop), std::nullopt, "0"},
                {WaveName(kMusic), "Streamed", "Pcm", WavePath(kMusic), std::nullopt, "1"}};
  SoundSpec effect;
  effect.name = kEffect;
  effect.data = WaveName(kEffect);
  effect.level = std::to_string(kEffectAttenuation);
  effect.pan = Number(kEffectPan);
  effect.positioning = "Panned";
  effect.pitch = "1";
  SoundSpec loop;
  loop.name = kLoop;
  loop.data = WaveName(kLoop);
  loop.level = std::to_string(kLoopAttenuation);
  loop.pan = Number(kLoopPan);
  loop.positioning = "Panned";
  loop.pitch = "1";
  loop.loop = "1";
  SoundSpec music;
  music.name = kMusic;
  music.data = WaveName(kMusic);
  music.level = std::to_string(kMusicAttenuation);
  music.positioning = "Panned";
  music.pitch = "1";
  music.loop = "1";
  d.sounds = {effect, loop, music};
  return BuildSoundDefinition(d);
}

std::vector<front_end::File> Files() {
  using namespace orv::tools;
  auto bytes = [](const std::string& text) { return std::vector<tol::u8>(text.begin(), text.end()); };
  return {
      {DefinitionFile(), bytes(DefinitionText())},
      {WavePath(kEffect),
       PcmWaveFile(1, kEffectRate, InGameOrder(Tone(kEffectRate, kEffectToneHz, kEffectSamples, kEffectPeak)))},
      {WavePath(kLoop),
       // The game's ADPCM files keep their format in the game's byte order.
       AdpcmEncodedWaveFile(kLoopRate, kLoopBlockAlign, Tone(kLoopRate, kLoopToneHz, kLoopSamples, kLoopPeak), true)},
      {WavePath(kMusic),
       PcmWaveFile(1, kMusicRate, InGameOrder(Tone(kMusicRate, kMusicToneHz, kMusicRate * kMusicSeconds, kMusicPeak)))},
  };
}

}  // namespace orv::title::sounds
