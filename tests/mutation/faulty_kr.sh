#!/bin/sh
# A kr that misbehaves on purpose, so that the test of the mutation runs can
# see each of their checks catch its fault: the real program (KR_REAL) with
# the fault KR_FAULT added to every run but the seed export, which is told
# apart by its working directory having no sibling "outside".
[ -d ../outside ] || exec "$KR_REAL" "$@"
for word in "$@"; do archive=${word%%@*}; done
case "$KR_FAULT" in
  hang) exec sleep 30 ;;
  signal) kill -SEGV $$ ;;
  result) "$KR_REAL" "$@" | grep -v '^Result: '; exit 0 ;;
  status) "$KR_REAL" "$@"; exit 3 ;;
esac
"$KR_REAL" "$@"
status=$?
case "$KR_FAULT" in
  sanitizer) echo "==1==ERROR: AddressSanitizer: heap-buffer-overflow on address 0x1" >&2 ;;
  stderr) echo "a diagnostic of no known form" >&2 ;;
  escape) echo escaped > ../outside/escaped.bin ;;
  change) echo >> resources.xml ;;
  remove) rm -f ../outside/keep.txt ;;
  temporary) : > dat/.POP1.DAT.kr-Ab12Cd ;;
  archive) case " $* " in *" -m"*) printf 'torn' > "$archive" ;; esac ;;
  # The first data byte of the first resource stored.
  neighbour) case " $* " in *" -m"*@*) printf '\377' | dd of="$archive" bs=1 seek=7 conv=notrunc 2>/dev/null ;; esac ;;
esac
exit $status
