/*
 * Places test input in guest memory and hands back guest addresses, which a test then passes to
 * the runtime's calls. SetUp puts one microcode block per shader kind in the image, and the shader
 * helpers need it to have run. The device, float arrays and element lists come from the same image
 * builder when a test asks.
 */
#pragma once

// The graphics runtime's tests: fresh guest memory with one device.

#include <gtest/gtest.h>

#include <cstring>

#include "kit/core/guest_memory.h"
#include "platform/gpu/gpu_recorder.h"
#include "platform/gpu/gpu_runtime.h"
#include "testing/gpu_test_device.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

class GpuRuntimeTest : public orv::testing::GuestTest {
 protected:
  tol::u32 CreateDevice() { return orv::testing::CreateTestGpuDevice(image_); }
  // Refers to the record in guest memory, not a copy, so writes through it change the device
  // itself.
  GpuDevice& Record(tol::u32 device) { return *tol::memory::Translate<GpuDevice>(device); }
  // Guest bytes holding `values` as big-endian floats, at `misalign` bytes
  // past a 16-byte boundary.
  tol::u32 FloatsAt(std::initializer_list<float> values, tol::u32 misalign = 0) {
    // The 16 spare bytes leave room for the shift: three floats reserve 28 bytes and, at misalign
    // 4, fill bytes 4 to 15.
    const tol::u32 address = image_.Reserve(static_cast<tol::u32>(values.size()) * 4 + 16) + misalign;
    tol::u32 i = 0;
    for (float v : values) {
      tol::memory::Store<float>(address + 4 * i++, v);
    }
    return address;
  }
  tol::u32 Elements(std::initializer_list<GpuVertexElement> list) {
    const tol::u32 address = image_.Reserve(static_cast<tol::u32>(list.size() * sizeof(GpuVertexElement)));
    // The fields are already big-endian, so the bytes go over unchanged. No end record is added;
    // the list must carry its own End().
    std::memcpy(tol::memory::Translate<void>(address), list.begin(), list.size() * sizeof(GpuVertexElement));
    return address;
  }
  static GpuVertexElement Element(tol::u16 stream, tol::u16 offset, tol::u32 type, tol::u8 usage, tol::u8 index = 0) {
    // Zeroes method and the last byte, which no parameter sets.
    GpuVertexElement e{};
    e.stream = stream;
    e.offset = offset;
    e.type = type;
    e.usage = usage;
    e.usageIndex = index;
    return e;
  }
  static GpuVertexElement End() { return Element(kGpuVertexElementEndStream, 0, kGpuVertexElementEndType, 0); }
  GpuRecorder& recorder() { return GpuRecorder::Get(); }
  // Shader creation's calls with microcode it accepts.
  tol::u32 VertexShader(tol::u32 device) {
    return GpuCreateVertexShader(device, vertex_code_.address, vertex_code_.size);
  }
  tol::u32 PixelShader(tol::u32 device) { return GpuCreatePixelShader(device, pixel_code_.address, pixel_code_.size); }
  void SetUp() override {
    GuestTest::SetUp();
    vertex_code_ = orv::testing::PlaceTestMicrocode(image_, false);
    pixel_code_ = orv::testing::PlaceTestMicrocode(image_, true);
  }
  orv::testing::ImageBuilder image_;
  orv::testing::TestMicrocode vertex_code_;
  orv::testing::TestMicrocode pixel_code_;
};
