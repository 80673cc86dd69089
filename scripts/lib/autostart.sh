# The session's autostart entry: the menu entry whose command starts the program with its
# windows hidden (--autostart).
#   write_autostart_entry MENU_ENTRY OUT
write_autostart_entry() {
  mkdir -p "$(dirname "$2")"
  sed 's/^Exec=.*/& --autostart/' "$1" >"$2"
  chmod 644 "$2"
}
