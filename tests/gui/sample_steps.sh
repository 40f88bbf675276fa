# The steps of the sample scenarios, sourced after gui_lib.sh.
#
# update_sample UPDATER: the updater, stamped with the sample update of
# examples/, finds the sample installation on drive M: and updates it
# without a click: the removal list, the "root" folder, Screens files placed
# by their folders' bracket tags, and nothing left of the staging folder.
update_sample() {
  local updater=$1 install package expected from to folder tagged tag existing name
  install="$DRIVE_M/Quillmar"
  sh "$EXAMPLES_DIR/make-sample-installation.sh" "$install" >/dev/null
  cp -a "$install" "$WORK/before"

  gui_start "$updater" "Quillmar 5.2 update"
  shot start
  wait_until 120 "the update to finish" eval '[ "$(text_of 1002)" = Exit ] && visible 1002'
  shot finished
  status_is "Update proces ready!" || fail "the update ended with '$(text_of 1003)'"

  # What the installation must hold now: the old one without the removed
  # items, and every file of the update at its place. Files of the "root"
  # folder go into the installation folder itself; a Screens file whose folder
  # carries a bracket tag goes into the installation's folder with that tag.
  package="$EXAMPLES_DIR/quillmar-5.2"
  expected="$WORK/expected"
  cp -a "$WORK/before" "$expected"
  # The sample's removal list: the old documents folder and a retired library.
  rm -rf "$expected/Docs" "$expected/old.dll"
  while IFS= read -r -d '' from; do
    to=${from#./}
    to=${to#root/}
    folder=$(dirname "$to")
    tagged=$(basename "$folder")
    if [[ "$to" == Screens/* || "$to" == system/Screens/* ]] && [[ "$tagged" == \[*\]* ]]; then
      tag=${tagged%%]*}]
      for existing in "$WORK/before/$(dirname "$folder")/"*; do
        name=$(basename "$existing")
        if [ -d "$existing" ] && [ "${name:0:${#tag}}" = "$tag" ]; then
          folder="$(dirname "$folder")/$name"
          break
        fi
      done
    fi
    mkdir -p "$expected/$folder"
    cp "$package/$from" "$expected/$folder/$(basename "$to")"
  done < <(cd "$package" && find . -type f -print0)
  wait_retired_freed "$install"
  if ! diff -r "$expected" "$install" >"$WORK/tree.diff" 2>&1; then
    cat "$WORK/tree.diff"
    fail "the sample installation differs from the expected result"
  fi
  log "sample installation checked file by file"

  click 1002
  wait_exit 15
}
