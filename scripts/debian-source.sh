# Fetching Debian source packages with apt-get source; sourced by the scripts that build a
# library from Debian's source. The caller defines say, die and SUDO.

# apt-get source needs deb-src entries. Add them beside Debian's own deb entries (same
# URIs, suites, components and key) when the machine has none.
have_deb_src() {
  grep -qsE '^[[:space:]]*deb-src[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list && return 0
  grep -qsiE '^Types:.*deb-src' /etc/apt/sources.list.d/*.sources && return 0
  return 1
}

add_deb_src() {
  local out=/etc/apt/sources.list.d/tankbattle-deb-src.sources tmp
  tmp=$(mktemp)
  # deb822 files: copy each stanza that serves Debian's deb packages, as deb-src.
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v RS= -v ORS='\n\n' '
      /(^|\n)Types:[^\n]*deb/ && /(^|\n)URIs:[^\n]*debian/ {
        gsub(/(^|\n)#[^\n]*/, "")
        sub(/Types:[^\n]*/, "Types: deb-src")
        print
      }' "$f" >>"$tmp"
  done
  # One-line files: each "deb [opts] URI suite components" of Debian becomes deb-src.
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    grep -E '^[[:space:]]*deb[[:space:]].*debian' "$f" | sed -E 's/^[[:space:]]*deb[[:space:]]/deb-src /' >>"$tmp.list" || true
  done
  if [ -s "$tmp" ]; then
    $SUDO install -m 644 "$tmp" "$out"
    say "added $out"
  fi
  if [ -s "$tmp.list" ]; then
    $SUDO install -m 644 "$tmp.list" "${out%.sources}.list"
    say "added ${out%.sources}.list"
  fi
  rm -f "$tmp" "$tmp.list"
  have_deb_src || die "found no Debian deb entry in /etc/apt to add a deb-src entry beside"
}

SOURCES_READY=0
# Makes apt-get source usable; $1 is where apt-get update's output goes.
ensure_sources() {
  [ $SOURCES_READY -eq 1 ] && return
  have_deb_src || add_deb_src
  # Sources indices are fetched only once; apt-get source fails on a stale one anyway.
  if ! ls /var/lib/apt/lists/*_Sources* >/dev/null 2>&1; then
    say "apt-get update (source indices)"
    $SUDO apt-get update -q >"$1" 2>&1 || die "apt-get update failed; see $1"
  fi
  SOURCES_READY=1
}

# Unpacks Debian's source package $1 into the folder $2 (emptied first) and sets SRC to the
# unpacked source.
fetch_source() {
  local pkg=$1 dir=$2
  rm -rf "$dir" && mkdir -p "$dir"
  echo "apt-get source $pkg"
  (cd "$dir" && apt-get source -q "$pkg") || die "apt-get source $pkg failed"
  SRC=$(find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  [ -n "$SRC" ] || die "apt-get source $pkg unpacked nothing"
}
