#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need.
# Idempotent: packages already present are not touched, and apt-get runs only
# when something is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ libtsan2 pkg-config
  libspdlog-dev libfmt-dev libtomlplusplus-dev
  libsdl2-dev libimgui-dev libstb-dev
  zlib1g-dev libexpat1-dev
  libavcodec-dev libavformat-dev libavutil-dev libswresample-dev
  libgtest-dev libgmock-dev libbenchmark-dev liblua5.4-dev libglm-dev
  xvfb xauth
  # the keyboard check presses keys in the window through the X test extension
  xdotool
  # OpenGL and EGL through GLVND with the core profile's header, Mesa's
  # drivers (llvmpipe where there is no GPU: the host back end's tests draw
  # on it headless; EGL for SDL's offscreen driver, GLX under X); X11's
  # client library for the window check
  libgl-dev libopengl-dev libegl-dev libgl1-mesa-dri libegl-mesa0 libglx-mesa0 libx11-dev
  clang libclang-rt-14-dev
  # the test command checks every C++ file against .clang-format
  clang-format
  # shader texts to host shaders (glslang's HLSL front end, SPIRV-Cross's
  # static C++ libraries), and Mesa's GL and EGL to draw and test them headless
  glslang-dev libspirv-cross-c-shared-dev
  libgl-dev libegl-dev libgl1-mesa-dri libegl-mesa0
  # tests only: generated shader texts are checked with glslangValidator,
  # the emitters' spline curves against SISL's B-spline evaluation
  glslang-tools libsisl-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
