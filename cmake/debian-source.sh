# Debian's source of a package for the cross-builds (Windows, WebAssembly),
# which Debian packages only for Linux; sourced by the build-*.sh scripts,
# which set deps (where sources are unpacked, in deps/src).
#
#   source_dir=$(debian_source PACKAGE/bookworm 'GLOB')   GLOB: the unpacked folder, e.g. 'lcms2-*'

# apt-get source needs a deb-src entry for the archive this machine already
# uses. Debian 12 lists it in debian.sources with "Types: deb"; the same
# entry with "Types: deb-src", in a file of its own, is all it takes, and
# no other source list is changed.
sources=/etc/apt/sources.list.d/debian.sources
source_entry=/etc/apt/sources.list.d/debian-src.sources
has_deb_src() {
  grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ || grep -qs '^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list
}
ensure_deb_src() {
  has_deb_src && return 0
  if [ "$(id -u)" != 0 ] || [ ! -f "$sources" ]; then
    echo "apt-get source needs a deb-src entry for Debian's archive; as root:" >&2
    echo "  sed 's/^Types: deb\$/Types: deb-src/' $sources > $source_entry && apt-get update" >&2
    exit 1
  fi
  echo "adding $source_entry (deb-src for the archive in $sources) and updating apt's lists" >&2
  sed 's/^Types: deb$/Types: deb-src/' "$sources" > "$source_entry"
  apt-get update >/dev/null
}

debian_source() {
  local package=$1 glob=$2 dir
  mkdir -p "$deps/src"
  dir=$(ls -d "$deps"/src/$glob/ 2>/dev/null | head -n1 || true)
  if [ -z "$dir" ]; then
    ensure_deb_src
    (cd "$deps/src" && apt-get source --download-only "$package" >/dev/null 2>&1 || apt-get source "$package" >&2)
    (cd "$deps/src" && ls -d $glob/ >/dev/null 2>&1 || dpkg-source -x "${package%%/*}"_*.dsc >&2)
    dir=$(ls -d "$deps"/src/$glob/ | head -n1)
  fi
  echo "$dir"
}

toolchain_of() {
  case "$1" in
    x86_64-*) echo "$root/cmake/mingw-w64-x86_64.cmake" ;;
    i686-*) echo "$root/cmake/mingw-w64-i686.cmake" ;;
    *) echo "unknown triple $1" >&2; exit 2 ;;
  esac
}
