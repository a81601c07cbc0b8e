#include "tools/riff/riff_builder.h"

namespace orv::tools {
namespace {

void Put16(RiffBytes& out, tol::u32 v) {
  out.push_back(static_cast<tol::u8>(v));
  out.push_back(static_cast<tol::u8>(v >> 8));
}
void Put32(RiffBytes& out, tol::u32 v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
void PutTag(RiffBytes& out, const std::string& tag) {
  for (size_t i = 0; i < 4; ++i) {
    out.push_back(static_cast<tol::u8>(i < tag.size() ? tag[i] : ' '));
  }
}

}  // namespace

RiffBytes WaveFormatBody(tol::u16 tag, tol::u16 channels, tol::u32 rate, tol::u16 bits, tol::u16 block_align,
                         tol::u32 size) {
  RiffBytes out;
  Put16(out, tag);
  Put16(out, channels);
  Put32(out, rate);
  // Compressed formats: a plausible rate, not one the samples imply.
  Put32(out, tag == 1 ? rate * block_align : rate / 2);
  Put16(out, block_align);
  Put16(out, bits);
  if (size > 16) {
    Put16(out, size - 18);
  }
  out.resize(size, 0);
  return out;
}

RiffBytes PacketTableBody(const std::vector<tol::u32>& counts) {
  RiffBytes out;
  for (tol::u32 c : counts) {
    Put32(out, c);
  }
  return out;
}

RiffBytes RiffFile(const std::string& form, const std::vector<RiffChunk>& chunks) {
  RiffBytes body;
  PutTag(body, form);
  for (const RiffChunk& c : chunks) {
    PutTag(body, c.tag);
    Put32(body, static_cast<tol::u32>(c.data.size()));
    body.insert(body.end(), c.data.begin(), c.data.end());
  }
  RiffBytes out;
  PutTag(out, "RIFF");
  Put32(out, static_cast<tol::u32>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

RiffBytes PcmWaveFile(tol::u16 channels, tol::u32 rate, const std::vector<tol::s16>& samples, tol::u32 fmt_size) {
  RiffBytes data;
  for (tol::s16 s : samples) {
    Put16(data, static_cast<tol::u16>(s));
  }
  return RiffFile("WAVE", {{"fmt ", WaveFormatBody(1, channels, rate, 16, static_cast<tol::u16>(channels * 2), fmt_size)},
                           {"data", data}});
}

}  // namespace orv::tools
