# Shared by run.sh and test.sh: installs what the build needs and builds.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

PACKAGES=(
  cmake ninja-build g++ clang pkg-config
  libclang-rt-14-dev            # libFuzzer and the sanitizer runtimes for clang
  qt6-base-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins fonts-dejavu-core
  xvfb xauth xdotool desktop-file-utils   # the real runs under X and the installed entry
  libgtest-dev libgmock-dev libbenchmark-dev
  nasm gcc-mingw-w64-i686 binutils-mingw-w64-i686
  gcc-multilib g++-multilib     # i386 ELF test programs from the system gcc
  gcc-mingw-w64-x86-64 g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64  # 64-bit test programs
  libcapstone-dev libzydis-dev
  libsqlite3-dev libxxhash-dev  # the user's notes: their database and the files' content hash
  valgrind                      # bench/classic_callgrind.sh
  ccache                        # the Debian package's second build in test.sh
  # the Debian package and the desktop's conventions: building and checking the package, the
  # man pages, the AppStream file, the completion, file types, dialogs under a window manager
  build-essential debhelper dpkg-dev fakeroot lintian appstream groff-base man-db bash-completion
  shared-mime-info xdg-utils libglib2.0-bin file openbox
)

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# configure_and_build DIR [cmake args...]: configures afresh when DIR has no build files or was
# configured with other arguments (so that no option of an earlier run stays in the cache), then
# builds incrementally.
configure_and_build() {
  local dir="$1"; shift
  local stamp="$dir/x86dasm-configure-args" args
  args="$(printf '%s\n' "$@")"
  if [ ! -f "$dir/build.ninja" ] || [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$args" ]; then
    cmake --fresh -S "$ROOT" -B "$dir" -G Ninja "$@"
    printf '%s\n' "$args" > "$stamp"
  fi
  cmake --build "$dir"
}
