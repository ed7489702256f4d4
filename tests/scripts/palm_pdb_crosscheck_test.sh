#!/usr/bin/env bash
# Independent check of our database files: the Palm::PDB Perl modules (Debian packages
# libpalm-pdb-perl and libpalm-perl) read the files that we write with the same header fields,
# records, unique ids, attributes, categories and blocks, and we read the files they write.
# Both sides write the same canonical layout, so their files must also be byte-identical.
#
# Usage: bash palm_pdb_crosscheck_test.sh BUILD_DIR SOURCE_DIR. Exits non-zero and prints what
# differed on any mismatch, or which package is missing.
set -u
build=${1:?usage: palm_pdb_crosscheck_test.sh BUILD_DIR SOURCE_DIR}
source=${2:?usage: palm_pdb_crosscheck_test.sh BUILD_DIR SOURCE_DIR}
tool="$build/tests/pdb_tool"
perl_tool="$source/tests/scripts/palm_pdb_tool.pl"

missing=()
if ! command -v perl >/dev/null 2>&1; then
  missing+=("perl")
else
  perl -MPalm::PDB -MPalm::Raw -e 1 >/dev/null 2>&1 ||
    missing+=("libpalm-pdb-perl (Palm::PDB, Palm::Raw)")
  perl -MPalm::Memo -MPalm::StdAppInfo -e 1 >/dev/null 2>&1 ||
    missing+=("libpalm-perl (Palm::Memo, Palm::StdAppInfo)")
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "palm_pdb_crosscheck: missing packages: ${missing[*]}"
  echo "palm_pdb_crosscheck: install them with: sudo apt-get install libpalm-pdb-perl" \
    "libpalm-perl (or run tools/ensure-deps.sh)"
  exit 1
fi
if [ ! -x "$tool" ]; then
  echo "palm_pdb_crosscheck: $tool is not built (cmake --build $build --target pdb_tool)"
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/palm_pdb_crosscheck.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "MISMATCH: $*"
  failures=$((failures + 1))
}

# same WHAT EXPECTED ACTUAL: the two text files are equal, else the difference is shown.
same() {
  if ! diff -u --label expected --label actual "$2" "$3" >"$work/diff"; then
    fail "$1"
    cat "$work/diff"
  fi
}

# run WHAT COMMAND...: runs it, and counts a failure with its messages when it fails.
run() {
  local what=$1
  shift
  if ! "$@" >"$work/out" 2>"$work/err"; then
    fail "$what failed"
    cat "$work/err"
    return 1
  fi
  return 0
}

# check NAME: the description in $work/NAME.txt, in both directions.
check() {
  local name=$1 desc="$work/$1.txt"
  run "$name: pdb_tool write" "$tool" write "$desc" "$work/$name-ours.pdb" || return
  run "$name: Palm::PDB reading our file" perl "$perl_tool" dump "$work/$name-ours.pdb" &&
    same "$name: Palm::PDB reads our file" "$desc" "$work/out"
  run "$name: pdb_tool dump of our file" "$tool" dump "$work/$name-ours.pdb" &&
    same "$name: we read our file" "$desc" "$work/out"
  run "$name: Palm::PDB write" perl "$perl_tool" write "$desc" "$work/$name-perl.pdb" || return
  run "$name: pdb_tool reading Palm::PDB's file" "$tool" dump "$work/$name-perl.pdb" &&
    same "$name: we read Palm::PDB's file" "$desc" "$work/out"
  if ! cmp "$work/$name-ours.pdb" "$work/$name-perl.pdb" >"$work/cmp" 2>&1; then
    fail "$name: our file and Palm::PDB's file differ"
    cat "$work/cmp"
    cmp -l "$work/$name-ours.pdb" "$work/$name-perl.pdb" | head -20
  fi
}

# A record database with both blocks and every attribute the format keeps: dirty, secret, busy
# (with category 0: the modules read a busy record's low nibble as the archive flag), deleted,
# deleted and archived, categories 0-15, ids up to 24 bits. Deleted records come last, where
# the modules' writer puts them.
cat >"$work/records.txt" <<'EOF'
name Cross check DB
attributes 0x0008
version 3
creationDate 3600000000
modificationDate 3600000100
backupDate 3500000000
modificationNumber 12
type 0x44415441
creator 0x56536e63
uniqueIdSeed 0x00400000
appInfo 000102030405060708090a0b0c0d0e0f10ff
sortInfo 0a0b0c
record 0x000001 0x40 3 68656c6c6f
record 0x400002 0x00 15 776f726c64
record 0x123456 0x10 0 736563726574
record 0x7fffff 0x50 7 6469727479207365637265742063617420372e
record 0x800000 0x00 8 00ff00ff
record 0xfffffe 0x20 0 62757379
record 0xabcdef 0x80 0 64656c65746564
record 0xabcdf0 0xc8 0 6172636869766564
EOF

# A resource database.
cat >"$work/resources.txt" <<'EOF'
name Cross check program
attributes 0x0009
version 1
creationDate 3400000000
modificationDate 3400000000
backupDate 0
modificationNumber 1
type 0x6170706c
creator 0x56536e63
uniqueIdSeed 0x00000000
appInfo -
sortInfo -
resource 0x636f6465 0 00010203
resource 0x636f6465 1 0405060708
resource 0x74464d54 1000 666f726d
EOF

# Only a sort-info block, and a database with nothing in it.
cat >"$work/sortonly.txt" <<'EOF'
name SortOnly
attributes 0x0000
version 0
creationDate 3000000000
modificationDate 3000000000
backupDate 0
modificationNumber 0
type 0x54455354
creator 0x54455354
uniqueIdSeed 0x00001000
appInfo -
sortInfo 0102
record 0x000010 0x40 1 72
EOF
cat >"$work/bare.txt" <<'EOF'
name B
attributes 0x0000
version 0
creationDate 3000000000
modificationDate 3000000000
backupDate 0
modificationNumber 0
type 0x54455354
creator 0x54455354
uniqueIdSeed 0x00001000
appInfo -
sortInfo -
EOF

for name in records resources sortonly bare; do check "$name"; done

# A memo database as the modules' memo handler writes it (standard category block): we read
# it as the raw modules do, write it again unchanged, and the memo handler reads our file with
# the same categories and memos.
memo="$work/memo-perl.pdb"
if run "memo: Palm::Memo write" perl "$perl_tool" memo-write "$memo"; then
  {
    echo "category 0 id 0 renamed 0 556e66696c6564"
    echo "category 1 id 1 renamed 0 427573696e657373"
    echo "category 2 id 2 renamed 0 506572736f6e616c"
    echo "category 3 id 3 renamed 1 4a6f627320e974e9"
    echo "memo 0x300001 0x00 Unfiled: Unfiled note"
    echo "memo 0x300002 0x40 Business: Quarterly figures"
    echo "memo 0x300003 0x10 Personal: Birthday list"
    printf 'memo 0x300004 0x40 Jobs \xe9t\xe9: Site visit, day 3\n'
  } >"$work/memo-expected.txt"
  run "memo: Palm::Memo reading its file" perl "$perl_tool" memo-dump "$memo" &&
    same "memo: Palm::Memo reads its own file" "$work/memo-expected.txt" "$work/out"
  if run "memo: Palm::PDB dump" perl "$perl_tool" dump "$memo"; then
    mv "$work/out" "$work/memo-raw.txt"
    run "memo: pdb_tool dump" "$tool" dump "$memo" &&
      same "memo: we read Palm::Memo's file" "$work/memo-raw.txt" "$work/out"
  fi
  if run "memo: pdb_tool copy" "$tool" copy "$memo" "$work/memo-ours.pdb"; then
    run "memo: Palm::Memo reading our copy" perl "$perl_tool" memo-dump "$work/memo-ours.pdb" &&
      same "memo: Palm::Memo reads our copy" "$work/memo-expected.txt" "$work/out"
    cmp "$memo" "$work/memo-ours.pdb" >"$work/cmp" 2>&1 ||
      { fail "memo: our copy differs from Palm::Memo's file"; cat "$work/cmp"; }
  fi
fi

# The files a real synchronization writes: the example handheld and desktop folder synchronized
# by the hotsync program; Palm::PDB reads every database file of the image as we do.
hotsync="$build/bin/hotsync"
if [ -x "$hotsync" ]; then
  home="$work/sync-home"
  mkdir -p "$home/desktop"
  cp -R "$source/examples/desktop/." "$home/desktop/"
  if run "sync: image build" "$hotsync" --home "$home" image build "$source/examples/handheld" \
       "$home/handheld" &&
     run "sync: hotsync sync" "$hotsync" --home "$home" sync; then
    synced=0
    for file in "$home/handheld"/*.pdb; do
      [ -f "$file" ] || continue
      synced=$((synced + 1))
      name=$(basename "$file")
      run "sync: Palm::PDB reading $name" perl "$perl_tool" dump "$file" || continue
      mv "$work/out" "$work/synced-perl.txt"
      run "sync: pdb_tool reading $name" "$tool" dump "$file" &&
        same "sync: Palm::PDB reads $name as we do" "$work/out" "$work/synced-perl.txt"
    done
    [ $synced -ge 9 ] || fail "sync: only $synced database files in the synchronized image"
  fi
else
  fail "$hotsync is not built"
fi

# A malformed file is refused by us with a fault, not read.
head -c 60 "$work/records-ours.pdb" >"$work/cut.pdb"
if "$tool" dump "$work/cut.pdb" >"$work/out" 2>"$work/err"; then
  fail "pdb_tool read a truncated file"
elif ! grep -q "truncated header" "$work/err"; then
  fail "pdb_tool's fault for a truncated file does not say so"
  cat "$work/err"
fi

if [ $failures -gt 0 ]; then
  echo "palm_pdb_crosscheck: $failures mismatches"
  exit 1
fi
echo "palm_pdb_crosscheck: our files and Palm::PDB's agree"
