/*
 * Runs the "gl" presentation system in a real window without a display and checks the pixels that
 * come out. A frame's path here is the runtime's own: a second thread makes a texture in the
 * render context and submits it through the link, then the test thread paints and a drawer
 * registered with the presenter reads the result back. The fixture holds the SDL context, graphics
 * system and window, and they must be set up in that order. Table tests cover the placement
 * arithmetic alone, and the last tests cover context ownership, the shader folder and a failed
 * set-up.
 */
#include "kit/host/ui/gl_graphics_system.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "kit/host/cvar.h"
#include "kit/host/ui/imgui_dialog.h"
#include "kit/host/ui/imgui_drawer.h"
#include "kit/host/ui/sdl_graphics_system.h"
#include "kit/host/ui/sdl_window.h"
#include "kit/host/windowed_app_context.h"

namespace tol::ui {
namespace {

struct Rgb {
  u8 r = 0;
  u8 g = 0;
  u8 b = 0;
  bool operator==(const Rgb&) const = default;
};

// Prints the channels as numbers, since a u8 sent straight to a stream comes out as a character;
// GoogleTest uses this when a colour comparison fails.
std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ")";
}

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kMagenta{255, 0, 255};

// A window's frame as read back, top row first.
struct Image {
  u32 width = 0;
  u32 height = 0;
  // Four bytes a pixel with no padding between rows, so its size is width * height * 4.
  std::vector<u8> rgba;
  // Drops alpha and checks no bounds. In a 1280 wide image, pixel (10, 1) starts at byte (1280 +
  // 10) * 4 = 5160. An image nobody filled has no bytes at all, so check its size first.
  Rgb At(u32 x, u32 y) const {
    const u8* p = &rgba[(size_t{y} * width + x) * 4];
    return {p[0], p[1], p[2]};
  }
};

// Switches SDL to a video driver for the life of the object, whatever the
// environment says.
class ScopedVideoDriver {
 public:
  explicit ScopedVideoDriver(const char* driver) {
    // Override priority is what lets this win over the environment variable of the same purpose.
    // SDL reads the hint when its video part starts, so the object must exist before that.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver, SDL_HINT_OVERRIDE);
  }
  ~ScopedVideoDriver() { SDL_ResetHint(SDL_HINT_VIDEODRIVER); }
  ScopedVideoDriver(const ScopedVideoDriver&) = delete;
  ScopedVideoDriver& operator=(const ScopedVideoDriver&) = delete;
};

class ScopedEnvironment {
 public:
  // A null value removes the variable for the object's life. The name is kept as a pointer, not
  // copied, so it must outlive the object; the destructor leaves the variable unset.
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnvironment() { unsetenv(name_); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
};

// A texture whose presented rectangle holds four quadrants, red, green,
// blue and white from the top left, and magenta everywhere else.
std::vector<u8> QuadrantPixels(u32 width, u32 height, const ViewRect& shown) {
  std::vector<u8> pixels(size_t{width} * height * 4);
  for (u32 y = 0; y < height; ++y) {
    for (u32 x = 0; x < width; ++x) {
      Rgb c = kMagenta;
      // The rectangle is half open: its right and bottom edges already belong to the magenta
      // surround, so a sampler that strays outside it shows up as a wrong colour.
      if (x >= shown.x && x < shown.x + shown.width && y >= shown.y && y < shown.y + shown.height) {
        // Halves round down, so an odd size gives the extra column or row to the right or bottom.
        // For the rectangle {32, 64, 160, 70} green starts at x = 112 and blue at y = 99.
        bool right = x - shown.x >= shown.width / 2;
        bool bottom = y - shown.y >= shown.height / 2;
        c = bottom ? (right ? kWhite : kBlue) : (right ? kGreen : kRed);
      }
      u8* p = &pixels[(size_t{y} * width + x) * 4];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      p[3] = 255;
    }
  }
  return pixels;
}

// The "gl" system presenting into an open 1280x720 window under SDL's
// offscreen driver (EGL on Mesa's llvmpipe, no display).
class GLWindowTest : public ::testing::Test {
 protected:
  static constexpr u32 kWidth = 1280;
  static constexpr u32 kHeight = 720;

  void SetUp() override {
    cvar::ResetForTesting();
    ASSERT_TRUE(context_.Initialize());
    if (graphics_.SetupPresentation(context_) != 0) {
      // On a CI machine a missing context is a failure, so the suite cannot quietly skip itself
      // there; elsewhere it only skips. Both leave SetUp early with no window, and GoogleTest
      // still runs TearDown.
      if (std::getenv("CI")) {
        FAIL() << "no OpenGL context under SDL's offscreen driver: " << graphics_.unavailable_reason();
      }
      GTEST_SKIP() << "no OpenGL context under SDL's offscreen driver: " << graphics_.unavailable_reason();
    }
    window_ = SDLWindow::Make(context_, "test");
    ASSERT_NE(window_, nullptr);
    // The presenter is attached before the window opens, and the next check confirms that it took
    // this window.
    window_->SetPresenter(graphics_.presenter());
    ASSERT_EQ(graphics_.gl_presenter()->window(), window_.get()) << "the window was made for OpenGL";
    window_->Open();
  }
  void TearDown() override {
    // Also runs after a skipped or failed SetUp, hence the tests for a texture and a presenter. GL
    // objects can be deleted only with a context current, so this comes before the window goes.
    // The texture was made in the render context and is deleted from the presenter's, which works
    // because the two share objects.
    if (texture_ != 0 && graphics_.gl_presenter() && graphics_.gl_presenter()->MakeCurrent()) {
      glDeleteTextures(1, &texture_);
      glDeleteSync(fence_);
    }
    window_.reset();
    cvar::ResetForTesting();
  }

  // Makes the texture on a thread of its own through the link, as the
  // runtime's back end does on its submission thread, and hands it over.
  void SubmitFromAnotherThread(u32 width, u32 height, const ViewRect& shown, u64 serial = 1,
                               const std::optional<HostGammaRamp>& ramp = std::nullopt) {
    HostGpuLink* link = graphics_.host_gpu_link();
    ASSERT_NE(link, nullptr);
    bool made = false;
    // A GL context belongs to the thread it is current on, so taking it, using it and releasing it
    // all happen in here. The join below makes texture_, fence_ and made readable by the test
    // thread.
    std::thread game([&] {
      if (!link->MakeRenderContextCurrent()) {
        // Leaves made false, which the assertion after the join reports.
        return;
      }
      std::vector<u8> pixels = QuadrantPixels(width, height, shown);
      glCreateTextures(GL_TEXTURE_2D, 1, &texture_);
      // One level, so there are no mipmaps to fill. Rows of RGBA bytes are a multiple of four long
      // at any width, which suits GL's default unpack alignment in the upload that follows.
      glTextureStorage2D(texture_, 1, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
      glTextureSubImage2D(texture_, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA,
                          GL_UNSIGNED_BYTE, pixels.data());
      // Placed after the upload, so that waiting on the fence covers the pixels as well; a fence
      // made earlier could signal before the texture was filled.
      fence_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
      HostFrame frame;
      frame.texture = texture_;
      frame.width = width;
      frame.height = height;
      frame.x = shown.x;
      frame.y = shown.y;
      frame.shown_width = shown.width;
      frame.shown_height = shown.height;
      frame.fence = fence_;
      // Tells one submission from the next: the same picture under a new serial counts as a new
      // frame, as the test of left-out paints relies on.
      frame.serial = serial;
      frame.ramp = ramp;
      link->SubmitFrame(frame);
      // GL keeps an error until it is asked for, so one check covers the calls above. It has to
      // come before the release, while the context is still current.
      made = glGetError() == GL_NO_ERROR;
      link->ReleaseRenderContext();
    });
    game.join();
    ASSERT_TRUE(made) << "the render context made the texture";
  }

  // Paints once and reads what the window shows, over everything drawn.
  Image PaintAndRead() {
    Image image;
    Presenter* presenter = graphics_.presenter();
    // The pixels are read from inside a drawer because the context is current there and the frame
    // has not been swapped away; after a swap the back buffer's contents are undefined. The drawer
    // captures local variables by reference, so it must be removed before this method returns. If
    // it never runs, the image stays 0 by 0.
    presenter->AddUIDrawer(
        1000,
        [&] {
          int w = 0;
          int h = 0;
          // Asks for the size in pixels, which can differ from the window's logical size on a
          // scaled display.
          SDL_GL_GetDrawableSize(window_->sdl_window(), &w, &h);
          image.width = static_cast<u32>(w);
          image.height = static_cast<u32>(h);
          std::vector<u8> bottom_up(size_t{image.width} * image.height * 4);
          glPixelStorei(GL_PACK_ALIGNMENT, 4);
          glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
          image.rgba.resize(bottom_up.size());
          size_t row = size_t{image.width} * 4;
          for (u32 y = 0; y < image.height; ++y) {
            // GL returns the bottom row first, so the rows are turned over: at a height of 720,
            // row 0 of the image comes from row 719 of the read.
            std::copy_n(&bottom_up[(image.height - 1 - y) * row], row, &image.rgba[y * row]);
          }
        },
        this);
    presenter->Paint();
    presenter->RemoveUIDrawers(this);
    return image;
  }

  // The order of these members matters. The driver hint is set before the context starts SDL and
  // reset after everything else is gone, and the window is destroyed before the graphics system
  // and the context it was made with.
  ScopedVideoDriver driver_{"offscreen"};
  SDLWindowedAppContext context_;
  GLGraphicsSystem graphics_;
  std::unique_ptr<SDLWindow> window_;
  GLuint texture_ = 0;
  GLsync fence_ = nullptr;
};

TEST(FitFrameToWindowTest, AsLargeAsFitsAtTheFramesAspectAndCentred) {
  struct Row {
    const char* name;
    u32 frame_width, frame_height, window_width, window_height;
    ViewRect expected;
  };
  // The smaller of the two scales wins: 256x64 in 1280x720 takes 5 rather than 11.25, giving
  // 1280x320 with (720 - 320) / 2 = 200 rows above. Halved bars round down, so 99 spare columns
  // become 49 on the left and 50 on the right. The 3x2 frame is 66.67 rows high, rounded to 67,
  // and 10000x1 would round to no rows but keeps one. A zero side gives the empty rectangle.
  const Row rows[] = {
      {"same aspect fills the window", 640, 360, 1280, 720, {0, 0, 1280, 720}},
      {"wider: bars above and below", 256, 64, 1280, 720, {0, 200, 1280, 320}},
      {"taller: bars left and right", 64, 128, 1280, 720, {460, 0, 360, 720}},
      {"4:3 in 16:9", 640, 480, 1280, 720, {160, 0, 960, 720}},
      {"an odd bar splits with the extra pixel on the right", 100, 100, 300, 201, {49, 0, 201, 201}},
      {"the scaled size rounds to the nearest pixel", 3, 2, 100, 100, {0, 16, 100, 67}},
      {"a window smaller than the frame", 1280, 720, 320, 320, {0, 70, 320, 180}},
      {"a frame thinner than a pixel stays one pixel", 10000, 1, 100, 100, {0, 49, 100, 1}},
      {"no frame", 0, 10, 100, 100, {}},
      {"no window", 10, 10, 0, 100, {}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(FitFrameToWindow(r.frame_width, r.frame_height, r.window_width, r.window_height), r.expected) << r.name;
  }
}

TEST(ShownPartOfFrameTest, ThePresentedRectangleCutToTheTexture) {
  struct Row {
    const char* name;
    HostFrame frame;
    ViewRect expected;
  };
  // Sizes are cut at the texture's edges: from (200, 100) in 256x128 only 56 by 28 of the asked
  // 100 by 100 remain. x = 256 is the first column past the edge, so nothing would remain and the
  // whole texture is taken, as it is when no rectangle is given.
  const Row rows[] = {
      {"inside",
       {.texture = 1, .width = 256, .height = 128, .x = 16, .y = 8, .shown_width = 64, .shown_height = 32},
       {16, 8, 64, 32}},
      {"past the right and bottom edges",
       {.texture = 1, .width = 256, .height = 128, .x = 200, .y = 100, .shown_width = 100, .shown_height = 100},
       {200, 100, 56, 28}},
      {"empty: the whole texture", {.texture = 1, .width = 256, .height = 128}, {0, 0, 256, 128}},
      {"starting outside: the whole texture",
       {.texture = 1, .width = 256, .height = 128, .x = 256, .y = 0, .shown_width = 10, .shown_height = 10},
       {0, 0, 256, 128}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(ShownPartOfFrame(r.frame), r.expected) << r.name;
  }
}

// The expected view is written out by hand instead of being taken from FitFrameToWindow, so an
// error there cannot hide itself. For example, 160x70 scales by 8 to 1280x560, which leaves 80
// rows above and below.
struct FrameCase {
  const char* name;
  u32 width;
  u32 height;
  ViewRect shown;     // in the texture
  ViewRect view;      // where it must land in the 1280x720 window
  bool ramp = false;  // handed over with TestRamp, which the window applies
};

// Red halved and raised by a quarter, green inverted, blue as it is: no
// colour the quadrants hold turns black.
HostGammaRamp TestRamp() {
  HostGammaRamp ramp;
  for (u32 i = 0; i < 256; ++i) {
    // Ramp entries are 16 bits wide, and 257 spreads a byte over that range exactly, as 255 * 257
    // = 65535. Red runs from 64 * 257 to 191 * 257, so it cannot overflow.
    ramp.red[i] = static_cast<u16>((i / 2 + 64) * 257);
    ramp.green[i] = static_cast<u16>(65535 - i * 257);
    ramp.blue[i] = static_cast<u16>(i * 257);
  }
  return ramp;
}

// The same ramp worked out in bytes: red (255, 0, 0) becomes (191, 255, 0) and white becomes (191,
// 0, 255). Black would become (64, 255, 0), so a ramp that reached the bars would fail their
// checks.
Rgb ThroughTestRamp(const Rgb& c) { return {static_cast<u8>(c.r / 2 + 64), static_cast<u8>(255 - c.g), c.b}; }

class GLFrameTest : public GLWindowTest, public ::testing::WithParamInterface<FrameCase> {};

// The window shows the submitted texture's presented rectangle as large as
// fits at its aspect, centred, its top row at the top; the rest is black.
TEST_P(GLFrameTest, TheFrameFillsTheWindowsMiddleAtItsAspectWithBlackBars) {
  const FrameCase& c = GetParam();
  SubmitFromAnotherThread(c.width, c.height, c.shown, 1, c.ramp ? std::optional(TestRamp()) : std::nullopt);
  Image image = PaintAndRead();
  const auto shown = [&](const Rgb& colour) { return c.ramp ? ThroughTestRamp(colour) : colour; };
  ASSERT_EQ(image.width, kWidth);
  ASSERT_EQ(image.height, kHeight);
  const ViewRect& v = c.view;
  struct Probe {
    const char* what;
    u32 x, y;
    std::optional<Rgb> colour;  // none: anything but black
  };
  // The quarter points are the middles of the quadrants, far from the seams where scaling mixes
  // colours, so they can be compared exactly. For the view {0, 200, 1280, 320} they are x = 320 or
  // 960 and y = 280 or 440.
  std::vector<Probe> probes = {
      {"top-left quadrant", v.x + v.width / 4, v.y + v.height / 4, shown(kRed)},
      {"top-right quadrant", v.x + v.width * 3 / 4, v.y + v.height / 4, shown(kGreen)},
      {"bottom-left quadrant", v.x + v.width / 4, v.y + v.height * 3 / 4, shown(kBlue)},
      {"bottom-right quadrant", v.x + v.width * 3 / 4, v.y + v.height * 3 / 4, shown(kWhite)},
      // The picture reaches its rectangle's edges (their colour may take
      // some of a neighbouring texel's when it is scaled).
      {"picture's top row", v.x + v.width / 4, v.y, std::nullopt},
      {"picture's bottom row", v.x + v.width / 4, v.y + v.height - 1, std::nullopt},
      {"picture's left column", v.x, v.y + v.height / 4, std::nullopt},
      {"picture's right column", v.x + v.width - 1, v.y + v.height / 4, std::nullopt},
  };
  // Bars are probed only where the view leaves room; with v.y at 0, the unsigned v.y - 1 would
  // wrap round. The row v.y + v.height is the first one below the picture, 520 for a view from 200
  // with 320 rows.
  if (v.y > 0) {
    probes.push_back({"bar above", kWidth / 2, v.y / 2, kBlack});
    probes.push_back({"bar above, next to the picture", v.x + v.width / 4, v.y - 1, kBlack});
    probes.push_back({"bar below, next to the picture", v.x + v.width / 4, v.y + v.height, kBlack});
    probes.push_back({"bar below", kWidth / 2, kHeight - 1, kBlack});
  }
  if (v.x > 0) {
    probes.push_back({"bar left", v.x / 2, kHeight / 2, kBlack});
    probes.push_back({"bar left, next to the picture", v.x - 1, v.y + v.height / 4, kBlack});
    probes.push_back({"bar right, next to the picture", v.x + v.width, v.y + v.height / 4, kBlack});
    probes.push_back({"bar right", kWidth - 1, kHeight / 2, kBlack});
  }
  for (const Probe& p : probes) {
    Rgb seen = image.At(p.x, p.y);
    if (p.colour) {
      EXPECT_EQ(seen, *p.colour) << c.name << ": " << p.what << " at " << p.x << ", " << p.y;
    } else {
      EXPECT_NE(seen, kBlack) << c.name << ": " << p.what << " at " << p.x << ", " << p.y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, GLFrameTest,
    ::testing::Values(
        FrameCase{"wider than the window", 256, 64, {0, 0, 256, 64}, {0, 200, 1280, 320}},
        FrameCase{"taller than the window", 64, 128, {0, 0, 64, 128}, {460, 0, 360, 720}},
        FrameCase{"the window's own aspect", 160, 90, {0, 0, 160, 90}, {0, 0, 1280, 720}},
        // Only the presented rectangle shows: the magenta around it never.
        FrameCase{"a presented rectangle inside a larger texture", 256, 256, {32, 64, 160, 70}, {0, 80, 1280, 560}},
        // The runtime leaves a frame shown at its own size to the window to
        // show through the game's gamma ramp; the bars stay black.
        FrameCase{"taller than the window, through a gamma ramp", 64, 128, {0, 0, 64, 128}, {460, 0, 360, 720}, true},
        FrameCase{"a presented rectangle inside a larger texture, through a gamma ramp",
                  256,
                  256,
                  {32, 64, 160, 70},
                  {0, 80, 1280, 560},
                  true}),
    [](const ::testing::TestParamInfo<FrameCase>& info) {
      // GoogleTest accepts only letters, digits and underscores in a parameter's name and wants
      // each name unique, so two cases must not differ in punctuation alone. The cast is needed
      // because isalnum is undefined for negative char values.
      std::string name = info.param.name;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) {
          ch = '_';
        }
      }
      return name;
    });

TEST_F(GLWindowTest, UntilAFrameArrivesTheGuestsClearColourFillsTheWindow) {
  // Packed as alpha, red, green, blue from the top byte down, so the window should show (0x20,
  // 0x40, 0x60).
  graphics_.presenter()->SetGuestOutputColor(0xFF204060);
  Image before = PaintAndRead();
  ASSERT_EQ(before.width, kWidth);
  for (auto [x, y] : {std::pair<u32, u32>{0, 0}, {kWidth / 2, kHeight / 2}, {kWidth - 1, kHeight - 1}}) {
    EXPECT_EQ(before.At(x, y), (Rgb{0x20, 0x40, 0x60})) << x << ", " << y;
  }
  SubmitFromAnotherThread(256, 64, {0, 0, 256, 64});
  Image after = PaintAndRead();
  EXPECT_EQ(after.At(kWidth / 2, 10), kBlack) << "the frame's bars, not the clear colour";
  // The picture covers rows 200 to 519 and its halves meet at row 360, so row 350 near the left
  // edge is still red.
  EXPECT_EQ(after.At(10, kHeight / 2 - 10), kRed);
}

TEST_F(GLWindowTest, AResizedOrFullScreenWindowFitsTheFrameToItsNewSize) {
  SubmitFromAnotherThread(256, 64, {0, 0, 256, 64});
  window_->SetDesiredLogicalSize(800, 800);
  // One turn of the event loop, so the window has taken up its new size before the paint is read.
  context_.PumpOnce();
  Image image = PaintAndRead();
  ASSERT_EQ(image.width, 800u);
  ASSERT_EQ(image.height, 800u);
  // 256x64 in 800x800: 800x200 from row 300.
  EXPECT_EQ(image.At(400, 299), kBlack);
  // The halves meet at x = 400 and y = 400, which puts (200, 350) in the red quadrant and (600,
  // 450) in the white one.
  EXPECT_EQ(image.At(200, 350), kRed);
  EXPECT_EQ(image.At(600, 450), kWhite);
  EXPECT_EQ(image.At(400, 500), kBlack);

  window_->SetFullscreen(true);
  context_.PumpOnce();
  SDL_DisplayMode desktop{};
  // The desktop's size depends on the video driver, so the expected rectangle is computed here,
  // not written out.
  ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0) << SDL_GetError();
  Image full = PaintAndRead();
  EXPECT_EQ(full.width, static_cast<u32>(desktop.w));
  EXPECT_EQ(full.height, static_cast<u32>(desktop.h));
  ViewRect v = FitFrameToWindow(256, 64, full.width, full.height);
  EXPECT_EQ(full.At(v.x + v.width / 4, v.y + v.height / 4), kRed) << "full screen";
  EXPECT_EQ(full.At(full.width / 2, v.y / 2), kBlack) << "full screen";
}

// A paint that would show what the window shows already is left out: the
// same frame at the same size with no drawer drawing, then or now (a drawer
// draws while it says so; one that stops is taken away by one more paint),
// and no more than a few dozen such paints in a row.
TEST_F(GLWindowTest, APaintThatWouldShowWhatTheWindowShowsIsLeftOut) {
  u32 paints = 0;
  bool drawing = false;
  Presenter* presenter = graphics_.presenter();
  // The drawer runs on every paint that is really made, so counting its calls counts paints. The
  // last argument only says whether the drawer itself is a reason to paint: the first frame is
  // counted although drawing is still false.
  presenter->AddUIDrawer(
      1000, [&] { ++paints; }, this, [&] { return drawing; });
  struct Step {
    const char* what;
    std::function<void()> before;
    bool painted;
  };
  // Each step starts from the state the one before it left, so the order is part of the test. The
  // second submission differs from the first in its texture and serial, not in its picture.
  const std::vector<Step> steps = {
      {"the first frame",
       [&] {
         SubmitFromAnotherThread(160, 90, {0, 0, 160, 90}, 1);
       },
       true},
      {"the same frame again", [] {}, false},
      {"and again", [] {}, false},
      {"a new frame",
       [&] {
         SubmitFromAnotherThread(160, 90, {0, 0, 160, 90}, 2);
       },
       true},
      {"a drawer drawing", [&] { drawing = true; }, true},
      {"the drawer still drawing", [] {}, true},
      {"the drawer stopped: its drawing taken away", [&] { drawing = false; }, true},
      {"nothing new", [] {}, false},
      {"the window resized",
       [&] {
         window_->SetDesiredLogicalSize(800, 600);
         context_.PumpOnce();
       },
       true},
      {"nothing new at the new size", [] {}, false},
  };
  // (The UI loop's round in a step paints as well.)
  for (const Step& step : steps) {
    // Taken before the step's own action, because pumping the loop may already do the paint that
    // the step expects; the explicit Paint after it may then rightly be left out.
    const u32 before = paints;
    step.before();
    presenter->Paint();
    EXPECT_EQ(paints != before, step.painted) << step.what;
  }
  // Left out no more than so many times in a row.
  const u32 painted = paints;
  u32 left_out = 0;
  // Ends at the first paint that reaches the drawer, and the bound of 100 keeps a presenter that
  // never paints from looping for good. If the 31st call were the one to paint, left_out would end
  // at 30.
  while (left_out < 100 && paints == painted) {
    presenter->Paint();
    left_out += paints == painted ? 1 : 0;
  }
  EXPECT_GT(paints, painted) << "painted again after a while";
  EXPECT_GE(left_out, 10u);
  // The drawer refers to local variables of this test, so it must go before they do.
  presenter->RemoveUIDrawers(this);
}

// A dialog with an opaque window at a known place and one of the immediate
// drawer's textures in it.
class MarkerDialog : public ImGuiDialog {
 public:
  // The texture is borrowed and must outlive the dialog; the test declares it first, so it is
  // destroyed last.
  MarkerDialog(ImGuiDrawer* drawer, ImmediateTexture* texture) : ImGuiDialog(drawer), texture_(texture) {}
  void Draw(ImGuiIO&) override {
    // Covers x 600 to 719 and y 300 to 399. The frame's red and green quadrants meet at x = 640,
    // so the window lies over both.
    ImGui::SetNextWindowPos(ImVec2(600, 300), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(120, 100), ImGuiCond_Always);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(255, 0, 255, 255));
    // Without padding or border the background reaches the window's very edge, leaving no
    // differently coloured rim near the probes.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("##marker", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoInputs);
    // Counted from the window's corner, so the image fills x 680 to 719 and y 360 to 399, its
    // bottom right corner.
    ImGui::SetCursorPos(ImVec2(80, 60));
    ImGui::Image(texture_->imgui_id(), ImVec2(40, 40));
    ImGui::End();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
  }

 private:
  ImmediateTexture* texture_;
};

TEST_F(GLWindowTest, AnOpenOverlayIsDrawnOverTheFrame) {
  SubmitFromAnotherThread(160, 90, {0, 0, 160, 90});
  ImGuiDrawer drawer(window_.get(), 64);
  drawer.SetPresenter(graphics_.presenter());
  auto immediate = graphics_.immediate_drawer_provider()->CreateImmediateDrawer();
  immediate->SetPresenter(graphics_.presenter());
  const u8 yellow[2 * 2 * 4] = {255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255};
  auto texture = immediate->CreateTexture(2, 2, 0, false, yellow);
  ASSERT_NE(texture, nullptr);
  MarkerDialog dialog(&drawer, texture.get());
  ASSERT_TRUE(drawer.CanDraw());
  Image image = PaintAndRead();
  ASSERT_EQ(image.width, kWidth);
  // The 160x90 frame fills the whole window, so each probe has a known colour under it: x = 610 is
  // left of the seam at 640 and x = 700 right of it, while (730, 410) is past both seams and
  // therefore white.
  EXPECT_EQ(image.At(610, 310), kMagenta) << "the overlay's window over the frame's red quadrant";
  EXPECT_EQ(image.At(700, 310), kMagenta) << "and over its green one";
  EXPECT_EQ(image.At(700, 380), (Rgb{255, 255, 0})) << "the immediate drawer's texture in it";
  EXPECT_EQ(image.At(590, 310), kRed) << "the frame around the overlay";
  EXPECT_EQ(image.At(730, 410), kWhite) << "the frame around the overlay";
  drawer.SetPresenter(nullptr);
}

// The same dialog drawn by either system looks the same: the overlays keep
// their texts, places and fonts under "gl".
TEST_F(GLWindowTest, TheOverlaysLookAsTheyDoThroughSDLsRenderer) {
  class TextDialog : public ImGuiDialog {
   public:
    using ImGuiDialog::ImGuiDialog;
    void Draw(ImGuiIO&) override {
      ImGui::SetNextWindowPos(ImVec2(40, 40), ImGuiCond_Always);
      ImGui::SetNextWindowSize(ImVec2(400, 120), ImGuiCond_Always);
      ImGui::Begin("Console", nullptr, ImGuiWindowFlags_NoSavedSettings);
      ImGui::TextUnformatted("Execution complete");
      ImGui::TextColored(ImVec4(0.9f, 0.6f, 0.2f, 1.0f), "Initializing shader storage for title 4F520002...");
      ImGui::End();
    }
  };
  // Draws and reads the dialog the same way for both systems, so only the presenter can cause a
  // difference. The 480x200 corner that is read holds the whole dialog, which spans x 40 to 439
  // and y 40 to 159.
  auto draw_with = [&](Presenter* presenter, SDLWindow* window) {
    ImGuiDrawer drawer(window, 64);
    drawer.SetPresenter(presenter);
    TextDialog dialog(&drawer);
    Image image;
    presenter->AddUIDrawer(
        1000,
        [&] {
          image.width = 480;
          image.height = 200;
          image.rgba.resize(size_t{480} * 200 * 4);
          // Only the SDL system's presenter has a renderer, so this picks the way to read. SDL
          // returns the top row first and needs no turning over, unlike the GL branch.
          if (presenter->renderer()) {
            SDL_Rect area{0, 0, 480, 200};
            SDL_RenderReadPixels(presenter->renderer(), &area, SDL_PIXELFORMAT_RGBA32, image.rgba.data(), 480 * 4);
            return;
          }
          int h = 0;
          SDL_GL_GetDrawableSize(window->sdl_window(), nullptr, &h);
          std::vector<u8> bottom_up(image.rgba.size());
          // GL counts rows from the bottom, so the top 200 rows of a 720 high window start at row
          // 520.
          glReadPixels(0, h - 200, 480, 200, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
          for (u32 y = 0; y < 200; ++y) {
            std::copy_n(&bottom_up[(199 - y) * 480 * 4], 480 * 4, &image.rgba[y * 480 * 4]);
          }
        },
        this);
    presenter->Paint();
    presenter->RemoveUIDrawers(this);
    drawer.SetPresenter(nullptr);
    return image;
  };
  Image gl = draw_with(graphics_.presenter(), window_.get());

  SDLGraphicsSystem sdl;
  ASSERT_EQ(sdl.SetupPresentation(context_), 0u);
  std::unique_ptr<SDLWindow> sdl_window = SDLWindow::Make(context_, "sdl");
  ASSERT_NE(sdl_window, nullptr);
  sdl_window->SetPresenter(sdl.presenter());
  ASSERT_NE(sdl.presenter()->renderer(), nullptr) << SDL_GetError();
  sdl_window->Open();
  Image reference = draw_with(sdl.presenter(), sdl_window.get());

  // Two blank images would agree perfectly, so the reference must also hold enough pixels that are
  // not black; the dialog itself covers 400 * 120 = 48000.
  size_t lit = 0;
  size_t differing = 0;
  for (u32 y = 0; y < 200; ++y) {
    for (u32 x = 0; x < 480; ++x) {
      Rgb a = gl.At(x, y);
      Rgb b = reference.At(x, y);
      lit += b != kBlack ? 1 : 0;
      // Lets each channel differ by up to 24, for small differences in blending and rounding: 100
      // against 124 is near, 100 against 125 is not. Fewer than 64 of the 96000 pixels may fall
      // outside that.
      auto near = [](u8 p, u8 q) { return std::abs(int{p} - int{q}) <= 24; };
      differing += near(a.r, b.r) && near(a.g, b.g) && near(a.b, b.b) ? 0 : 1;
    }
  }
  EXPECT_GT(lit, 20000u) << "the dialog was drawn";
  EXPECT_LT(differing, 64u) << "pixels of the overlay that differ between the two systems";
}

TEST_F(GLWindowTest, TheRenderContextIsCurrentOnOneThreadAtATime) {
  HostGpuLink* link = graphics_.host_gpu_link();
  ASSERT_NE(link, nullptr);
  bool first = false;
  // Each result starts as the opposite of what is expected, so an attempt that never ran cannot
  // pass.
  bool second_while_held = true;
  bool second_after_release = false;
  // Passes the turn between the threads: at 1 the first holds the context, at 2 the second has
  // tried and been refused, at 3 the first has released it. This makes the overlap certain without
  // relying on timing.
  std::atomic<int> step{0};
  std::thread a([&] {
    first = link->MakeRenderContextCurrent();
    step = 1;
    while (step != 2) {
      std::this_thread::yield();
    }
    link->ReleaseRenderContext();
    step = 3;
  });
  std::thread b([&] {
    while (step != 1) {
      std::this_thread::yield();
    }
    second_while_held = link->MakeRenderContextCurrent();
    step = 2;
    while (step != 3) {
      std::this_thread::yield();
    }
    second_after_release = link->MakeRenderContextCurrent();
    // GL answers with a string only when a context is current, so this shows the second thread
    // really got it, beyond the call returning true.
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    EXPECT_NE(version, nullptr);
    link->ReleaseRenderContext();
  });
  a.join();
  b.join();
  EXPECT_TRUE(first);
  EXPECT_FALSE(second_while_held) << "refused while another thread holds it";
  EXPECT_TRUE(second_after_release);

  bool taken_by_ending_thread = false;
  // Ends without releasing on purpose. The join makes sure the thread is gone before the next one
  // asks for the context.
  std::thread([&] { taken_by_ending_thread = link->MakeRenderContextCurrent(); }).join();
  bool taken_after_it_ended = false;
  std::thread([&] {
    taken_after_it_ended = link->MakeRenderContextCurrent();
    link->ReleaseRenderContext();
  }).join();
  EXPECT_TRUE(taken_by_ending_thread);
  EXPECT_TRUE(taken_after_it_ended) << "a thread that ends holding the context lets it go";
}

TEST_F(GLWindowTest, ShaderStorageIsAFolderPerTitleUnderTheCacheRoot) {
  std::filesystem::path root = std::filesystem::current_path() / "gl_shader_storage_test";
  // Clears what an interrupted earlier run may have left, so the directory check below cannot pass
  // on an old folder.
  std::filesystem::remove_all(root);
  EXPECT_TRUE(graphics_.shader_storage_folder().empty()) << "none before the title is known";
  // The title becomes eight upper-case hex digits in the path. The last argument asks for a
  // blocking call, so the folder can be checked as soon as it returns.
  graphics_.InitializeShaderStorage(root / "cache", 0x4F520002, true);
  EXPECT_EQ(graphics_.shader_storage_folder(), root / "cache" / "shaders" / "gl" / "4F520002");
  EXPECT_TRUE(std::filesystem::is_directory(graphics_.shader_storage_folder()));

  std::filesystem::create_directories(root);
  // The unnamed stream closes at the end of the statement, so the file is complete before it is
  // used as a cache root.
  std::ofstream(root / "a_file") << "x";
  // The folder from the first call must not linger: a failed second call leaves the path empty.
  graphics_.InitializeShaderStorage(root / "a_file", 0x4F520002, true);
  EXPECT_TRUE(graphics_.shader_storage_folder().empty()) << "a cache root that is a file keeps nothing";
  std::filesystem::remove_all(root);
}

// Without a context the set-up answers that presentation is unavailable,
// says what was missing, offers nothing, and leaves SDL so that the "sdl"
// system starts after it.
TEST(GLUnavailableTest, TheSetUpSaysWhatWasMissingAndTheSdlSystemStillStarts) {
  struct Row {
    const char* name;
    const char* driver;
    const char* requested_version;
    const char* said;
  };
  const Row rows[] = {
      {"a version no driver gives", "offscreen", "9.9", "9.9 core"},
      {"a video driver without OpenGL", "dummy", nullptr, "dummy video driver"},
  };
  for (const Row& r : rows) {
    // The hint and the variable are set before the context and outlive it, so they hold for the
    // whole row. A null version clears the variable, leaving the driver as the only obstacle in
    // the second row.
    ScopedVideoDriver driver(r.driver);
    ScopedEnvironment version(GLGraphicsSystem::kRequestVersionVariable, r.requested_version);
    SDLWindowedAppContext context;
    ASSERT_TRUE(context.Initialize()) << r.name;
    {
      // The scope destroys the failed system before the SDL one is set up on the same context, as
      // when a fallback takes its place.
      GLGraphicsSystem gl;
      EXPECT_EQ(gl.SetupPresentation(context), gpu::kStatusPresentationUnavailable) << r.name;
      EXPECT_NE(gl.unavailable_reason().find("no OpenGL 4.5 core context"), std::string::npos)
          << r.name << ": " << gl.unavailable_reason();
      EXPECT_NE(gl.unavailable_reason().find(r.said), std::string::npos) << r.name << ": " << gl.unavailable_reason();
      EXPECT_EQ(gl.unavailable_reason().find('\n'), std::string::npos) << "one line";
      EXPECT_EQ(gl.presenter(), nullptr) << r.name;
      EXPECT_EQ(gl.host_gpu_link(), nullptr) << r.name;
      // A flag left behind here would be applied to the window made below for the SDL system.
      EXPECT_EQ(context.extra_window_flags(), 0u) << r.name << ": windows stay as they were";
    }
    SDLGraphicsSystem sdl;
    ASSERT_EQ(sdl.SetupPresentation(context), 0u) << r.name;
    std::unique_ptr<SDLWindow> window = SDLWindow::Make(context, "fallback");
    ASSERT_NE(window, nullptr) << r.name;
    window->SetPresenter(sdl.presenter());
    EXPECT_NE(sdl.presenter()->renderer(), nullptr) << r.name << ": " << SDL_GetError();
  }
}

}  // namespace
}  // namespace tol::ui
