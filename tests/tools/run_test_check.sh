#!/usr/bin/env bash
# scripts/run-test runs a program again only when LeakSanitizer's tracer crashed after every
# test function passed; every other failure stands. Each case is a stand-in program that fails
# its first run the way the case says and passes its second.
set -u
runner="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

# expect <name> <expected status> <expected runs> <output of the failing first run>
expect() {
  local name="$1" want="$2" runs="$3" first="$4"
  local program="$work/$name.sh" count="$work/$name.count"
  printf '%s' "$first" > "$work/$name.first"
  cat > "$program" <<PROGRAM
#!/usr/bin/env bash
n=\$(( \$(cat "$count" 2>/dev/null || echo 0) + 1 ))
echo "\$n" > "$count"
if [ "\$n" -eq 1 ]; then cat "$work/$name.first"; exit 23; fi
echo "Totals: 3 passed, 0 failed, 0 skipped"
exit 0
PROGRAM
  chmod +x "$program"
  "$runner" "$program" > "$work/$name.out" 2>&1
  local got=$? ran
  ran="$(cat "$count")"
  if [ "$got" -ne "$want" ] || [ "$ran" -ne "$runs" ]; then
    echo "FAIL: $name: status $got (expected $want), runs $ran (expected $runs)"
    failures=$((failures + 1))
  else
    echo "PASS: $name"
  fi
}

tracer=$'Tracer caught signal 11: addr=0x354b0 pc=0x7f80 sp=0x7f80\n==1==LeakSanitizer has encountered a fatal error.\n'
expect tracer_after_all_passed 0 2 $'Totals: 53 passed, 0 failed, 0 skipped\n'"$tracer"
expect failed_function 23 1 $'FAIL!  : T::f() Compared values are not the same\nTotals: 52 passed, 1 failed, 0 skipped\n'"$tracer"
expect leak_found 23 1 $'Totals: 53 passed, 0 failed, 0 skipped\n==1==ERROR: LeakSanitizer: detected memory leaks\n'
expect other_crash 23 1 $'Totals: 53 passed, 0 failed, 0 skipped\n==1==ERROR: AddressSanitizer: SEGV on unknown address\n'
expect tracer_before_totals 23 1 "$tracer"
exit "$failures"
