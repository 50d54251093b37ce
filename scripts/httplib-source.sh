#!/usr/bin/env bash
# Prints the folder holding cpp-httplib's single-header httplib.h, unpacked
# with Debian's patches from Debian's source package (kept in
# build-release/httplib/ for the next call). The release compiles it into the
# board without TLS or compression; Debian's binary package ships only a split
# header and a shared library built with OpenSSL, zlib and brotli.
#
# The source comes from the Debian archive the system already installs from
# (its Debian entries, as apt reports them, turned into source entries),
# through apt options of its own: the system's sources and lists stay as they
# are. The version is the installed libcpp-httplib-dev's when the archive has
# it, so that the release and the development build compile the same library.
#
# Usage: scripts/httplib-source.sh [FOLDER]   (default build-release/httplib)
set -euo pipefail
cd "$(dirname "$0")/.."
say() { printf 'httplib-source.sh: %s\n' "$*" >&2; }
mkdir -p "${1:-build-release/httplib}"
dir=$(cd "${1:-build-release/httplib}" && pwd)

# dpkg-source unpacks the package and applies its patches.
bash scripts/deps.sh dpkg-dev >&2

wanted=$(dpkg-query -W -f='${Version}' libcpp-httplib-dev 2>/dev/null || true)
if [ -f "$dir/version" ] && [ -f "$dir/folder" ] && [ -f "$(cat "$dir/folder")/httplib.h" ] &&
   { [ -z "$wanted" ] || [ "$(cat "$dir/version")" = "$wanted" ]; }; then
  cat "$dir/folder"
  exit 0
fi

apt_dir="$dir/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
debian_sources() {  # the source entries for apt's Debian package lists
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg option=""
  [ -f "$keyring" ] && option="[signed-by=$keyring] "
  apt-cache policy | awk -v option="$option" '
    $NF == "Packages" && $3 ~ /\// { uri = $2; split($3, part, "/"); next }
    uri != "" && /^ *release / && /o=Debian,/ { print "deb-src " option uri " " part[1] " " part[2] }
    { uri = "" }' | sort -u
}
debian_sources >"$apt_dir/sources.list"
if [ ! -s "$apt_dir/sources.list" ]; then
  # No package lists yet (a fresh container): fetch the system's once.
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -q >&2
  debian_sources >"$apt_dir/sources.list"
fi
[ -s "$apt_dir/sources.list" ] || { say "apt knows no Debian archive to take the source from"; exit 1; }

apt_options=(-q -o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/parts"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
  -o "APT::Sandbox::User=$(id -un)")
apt-get "${apt_options[@]}" update >&2
work="$dir/unpack"
rm -rf "$work"
mkdir -p "$work"
if ! (cd "$work" && apt-get "${apt_options[@]}" source "cpp-httplib${wanted:+=$wanted}") >&2; then
  [ -n "$wanted" ] || exit 1
  say "cpp-httplib $wanted is not in the archive's sources; taking its current version"
  rm -rf "$work" && mkdir -p "$work"
  (cd "$work" && apt-get "${apt_options[@]}" source cpp-httplib) >&2
fi
folder=$(find "$work" -mindepth 2 -maxdepth 2 -name httplib.h -printf '%h\n' | head -1)
[ -n "$folder" ] || { say "no httplib.h in the unpacked source"; exit 1; }
dsc=$(find "$work" -maxdepth 1 -name 'cpp-httplib_*.dsc' | head -1)
sed -n 's/^Version: //p' "$dsc" >"$dir/version"
printf '%s\n' "$folder" >"$dir/folder"
say "cpp-httplib $(cat "$dir/version") from Debian's source package"
printf '%s\n' "$folder"
