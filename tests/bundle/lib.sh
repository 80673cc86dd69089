# Shared by the bundle tests: checks with their summary, the installed program started from its
# desktop entry on a fresh HOME, its windows as the window manager sees them, and a capture.
# Set WORK (a temporary folder) and ROOT before sourcing.
failed=0
APP_PID="" XCLIP_PID=""
check() {  # check <what> <command...>
  local what="$1"; shift
  if "$@"; then echo "[bundle] ok: $what"; else echo "[bundle] FAILED: $what"; failed=1; fi
}
stop_program() {
  [ -n "$XCLIP_PID" ] && kill "$XCLIP_PID" 2>/dev/null
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null && wait "$APP_PID" 2>/dev/null
  APP_PID="" XCLIP_PID=""
}

# start_from_entry ENTRY ID: runs the entry's command line (as a launcher reads it) with a fresh
# HOME; waits for the store. Sets APP_PID and DB.
start_from_entry() {
  local entry="$1" id="$2"
  mapfile -d '' -t CMD < <(python3 "$ROOT/tests/bundle/desktop_exec.py" "$entry")
  HOME_DIR="$(mktemp -d "$WORK/home.XXXXXX")"
  DB="$HOME_DIR/.local/share/$id/quorvel.db"
  # An engine cache where older builds kept it, which the start removes.
  mkdir -p -m 700 "$HOME_DIR/.local/share" "$HOME_DIR/.local/share/$id"
  mkdir -p "$HOME_DIR/.local/share/$id/web-cache" && touch "$HOME_DIR/.local/share/$id/web-cache/old"
  env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_RUNTIME_DIR HOME="$HOME_DIR" \
    DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1 "${CMD[@]}" >"$WORK/app.log" 2>&1 &
  APP_PID=$!
  for _ in $(seq 1 150); do [ -f "$DB" ] && break; sleep 0.1; done
  check "program started from the entry and made its store" test -f "$DB"
}

# check_windows ENTRY: every window of the program carries the icon at every size, and the
# entry's StartupWMClass is the class of the windows' WM_CLASS (what task bars match).
check_windows() {
  local entry="$1" title id w class sizes
  local wm_class; wm_class="$(sed -n 's/^StartupWMClass=//p' "$entry")"
  check "entry names a StartupWMClass" test -n "$wm_class"
  for title in "Quorvel" "Quorvel Popup" "Quorvel Settings" "Quorvel Control"; do
    id=""
    for _ in $(seq 1 100); do
      # The program's top-level window of that title (not the tray icon's embedded window).
      for w in $(xdotool search --all --pid "$APP_PID" --name "^$title\$" 2>/dev/null); do
        # (xdotool matches names regardless of case: the client leader "quorvel" too.)
        [ "$(xprop -id "$w" WM_NAME 2>/dev/null)" = "WM_NAME(STRING) = \"$title\"" ] || continue
        xprop -id "$w" _XEMBED_INFO 2>/dev/null | grep -q '=' || { id="$w"; break; }
      done
      [ -n "$id" ] && break; sleep 0.1
    done
    check "window \"$title\" exists" test -n "$id"
    [ -n "$id" ] || continue
    class="$(xprop -id "$id" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = "\(.*\)", "\(.*\)"$/\1 \2/p')"
    check "\"$title\" WM_CLASS ($class) is the entry's StartupWMClass ($wm_class)" \
      test "$class" = "$(echo "$wm_class" | tr '[:upper:]' '[:lower:]') $wm_class"
    sizes="$(xprop -len 4000000 -id "$id" -notype 32c _NET_WM_ICON | python3 "$ROOT/tests/bundle/icon_sizes.py")"
    check "\"$title\" _NET_WM_ICON sizes ($sizes)" test "$sizes" = "16x16 24x24 32x32 48x48 64x64 128x128 256x256"
  done
}

# check_cache_folder ID: the engine's cache is in the user's cache folder, not in the data folder.
check_cache_folder() {
  check "engine cache in ~/.cache/$1" test -d "$HOME_DIR/.cache/$1"
  check "the old engine cache in the data folder is gone" test ! -e "$HOME_DIR/.local/share/$1/web-cache"
}

# check_capture: a text copied with xclip lands in the store and the program keeps running.
check_capture() {
  sleep 1  # the watcher takes its first look at the clipboard
  local text="installed capture $$ $RANDOM"
  # In the foreground (-quiet) so that it can be ended here; it serves the copy until then.
  printf '%s' "$text" | xclip -quiet -selection clipboard >/dev/null 2>&1 &
  XCLIP_PID=$!
  check "a copy is captured" python3 "$ROOT/tests/bundle/wait_clip.py" "$DB" "$text" 15
  check "program still running" kill -0 "$APP_PID"
}

# check_installed_files PREFIX ID: what `cmake --install` puts beside the program: the command
# link runs, the icons at every size (the PNGs really of that size) and scalable, the AppStream
# metainfo validates, the manual page renders without a groff warning.
check_installed_files() {
  local prefix="$1" id="$2" size got page
  check "command $prefix/bin/quorvel runs" bash -c "'$prefix/bin/quorvel' --version | grep -qx 'quorvel [0-9.]*'"
  for size in 16 22 24 32 48 64 128 256; do
    got="$(identify -format '%wx%h' "$prefix/share/icons/hicolor/${size}x$size/apps/$id.png" 2>/dev/null)"
    check "icon ${size}x$size (${got:-missing})" test "$got" = "${size}x$size"
  done
  check "icon scalable" grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/$id.svg"
  check "metainfo validates" appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml"
  page="$(ls "$prefix"/share/man/man1/quorvel.1* 2>/dev/null | head -1)"
  check "manual page ${page:-missing} renders with its options and variables" bash -c "
    out=\$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l '$page' 2>'$WORK/man.err') &&
    [ ! -s '$WORK/man.err' ] && grep -q -- '--autostart' <<<\"\$out\" && grep -q QUORVEL_PLATFORM <<<\"\$out\""
}

# check_autostart_hidden ENTRY ID PROGRAM: the program started by the autostart entry on a fresh
# HOME makes its store and windows but maps none of them; a user's start of PROGRAM then shows
# the dashboard.
check_autostart_hidden() {
  local entry="$1" id="$2" program="$3" w viewable="" shown=""
  check "autostart entry starts the program with --autostart" grep -qE '^Exec=.* --autostart$' "$entry"
  start_from_entry "$entry" "$id"
  for _ in $(seq 1 150); do xdotool search --all --pid "$APP_PID" --name '^Quorvel$' >/dev/null 2>&1 && break; sleep 0.1; done
  # Nothing may map within five seconds of the windows being made.
  for _ in $(seq 1 50); do
    for w in $(xdotool search --all --pid "$APP_PID" --name '' 2>/dev/null); do
      xprop -id "$w" _XEMBED_INFO 2>/dev/null | grep -q '=' && continue  # the tray icon's own window
      xwininfo -id "$w" 2>/dev/null | grep -q 'Map State: IsViewable' && viewable="$viewable $w"
    done
    [ -n "$viewable" ] && break
    sleep 0.1
  done
  check "autostarted: no window of the program is viewable (${viewable:-none})" test -z "$viewable"
  # The user's start (the menu entry's command) hands over to the running program.
  env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_RUNTIME_DIR HOME="$HOME_DIR" \
    DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1 "$program" >>"$WORK/app.log" 2>&1
  for _ in $(seq 1 100); do
    xdotool search --onlyvisible --pid "$APP_PID" --name '^Quorvel$' >/dev/null 2>&1 && { shown=1; break; }
    sleep 0.1
  done
  check "a user's start then shows the dashboard" test -n "$shown"
  stop_program
}
