#!/bin/sh
# kelc from the command line: options, messages and statuses, the output file,
# several sources in one file, standard input, and a malformed chunk given
# to kel.  KEL is $1, KELC is $2.
kel=$1; kelc=$2
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
passed=0; failed=0
check() { # name, expected, actual
  if [ "$2" = "$3" ]; then passed=$((passed + 1)); else
    failed=$((failed + 1)); printf 'FAIL %s:\n%s\nexpected:\n%s\n' "$1" "$3" "$2"
  fi
}
usage="usage: kelc [-o OUT] [-s] [-p] [-l] [-c NAME] SOURCE..."

printf 'x = 1\nprint("a " .. x)\n' > a.kel
printf 'print("b")\n' > b.kel
printf 'x = 1\nif x then\n' > bad.kel
printf '#!/usr/bin/env kel\nprint("c")\nerror("at two")\n' > c.kel

out=$("$kelc" 2>&1); st=$?
check "no source" "1 $usage" "$st $out"
out=$("$kelc" -x a.kel 2>&1); st=$?
check "unknown option" "1 $usage" "$st $out"
out=$("$kelc" a.kel -o 2>&1); st=$?
check "-o at the end is a source name" "1 kelc: cannot open file \`-o': No such file or directory" "$st $out"
out=$("$kelc" -o 2>&1); st=$?
check "-o without its file" "1 $usage" "$st $out"
out=$("$kelc" -h); st=$?
check "-h prints the usage and the options" "0 $usage" "$st $(echo "$out" | head -1)"
for option in "-o OUT" "-s" "-p" "-l" "-c NAME" "-h"; do
  check "-h lists $option" 1 "$(echo "$out" | grep -c -- "^  $option ")"
done
out=$("$kelc" --help a.kel); st=$?
check "--help is -h and compiles nothing" "0 $usage" "$st $(echo "$out" | head -1)"
for name in "" 1abc a-b "a b"; do
  out=$("$kelc" -c "$name" a.kel 2>&1); st=$?
  check "-c with a name that is no C identifier: $name" "1 $usage" "$st $out"
done

"$kelc" a.kel; st=$?
check "default output" "0 a 1" "$st $("$kel" kelc.out)"
"$kelc" -o ab.kc a.kel b.kel
check "two sources, two chunks, in order" "a 1
b" "$("$kel" ab.kc)"
"$kelc" -s -o ba.kc b.kel a.kel
check "reversed byte order" "b
a 1" "$("$kel" ba.kc)"
cat ab.kc ba.kc > mixed.kc
check "chunks of both orders in one file" "a 1
b
b
a 1" "$("$kel" mixed.kc)"
check "a chunk starts with ESC Kel" "033 K e l" "$(od -An -c -N4 ab.kc | tr -s ' ' | sed 's/^ //')"

# -c writes the chunks as C source, to NAME.c unless -o names the file.
"$kelc" -c chunk_ab a.kel b.kel; st=$?
check "-c writes NAME.c" "0 yes" "$st $([ -f chunk_ab.c ] && echo yes)"
check "-c declares the array and its size" "const unsigned char chunk_ab[] = {
const size_t chunk_ab_size = sizeof chunk_ab;" "$(grep '^const' chunk_ab.c)"
# The array's bytes are the chunk file's.
"$kelc" -o ab2.kc a.kel b.kel
check "-c bytes are those of the chunk" "$(od -An -v -tx1 ab2.kc | tr -s ' \n' '\n\n' | sed '/^$/d')" \
  "$(grep -o '0x[0-9a-f][0-9a-f]' chunk_ab.c | sed 's/^0x//')"
"$kelc" -c other -o named.c a.kel
check "-c with -o" "yes" "$(grep -q 'other_size' named.c && echo yes)"

rm -f p.kc
out=$("$kelc" -p -o p.kc a.kel 2>&1); st=$?
check "-p writes nothing" "0  no file" "$st $out $([ -f p.kc ] || echo no file)"
out=$("$kelc" -p -o p.kc bad.kel 2>&1); st=$?
check "-p reports a syntax error as kel does, naming kelc" "1 $("$kel" bad.kel 2>&1 | head -2 | sed '1s/^kel:/kelc:/')" "$st $out"

rm -f e.kc
out=$("$kelc" -o e.kc a.kel bad.kel 2>&1); st=$?
check "a compile error writes no file" "1 no file" "$st $([ -f e.kc ] || echo no file)"
out=$("$kelc" -o e.kc missing.kel 2>&1); st=$?
check "missing source" "1 kelc: cannot open file \`missing.kel': No such file or directory" "$st $out"
out=$("$kelc" -o no/such/dir/x.kc a.kel 2>&1); st=$?
check "output cannot be opened" "1 kelc: cannot open output file \`no/such/dir/x.kc': No such file or directory" "$st $out"
out=$("$kelc" -o e.kc ab.kc 2>&1); st=$?
check "a chunk is no source" "1 kelc: \`ab.kc' is a binary chunk already" "$st $out"
mkdir -p folder
out=$("$kelc" -o e.kc folder 2>&1); st=$?
check "a directory is no source" "1 kelc: cannot open file \`folder': Is a directory" "$st $out"

# The output is never one of the sources, by whatever name it is given.
cp a.kel same.kel
ln -s same.kel link.kel
for target in same.kel ./same.kel link.kel; do
  out=$("$kelc" -o "$target" b.kel same.kel 2>&1); st=$?
  check "output $target is a source" "1 kelc: output file \`$target' is the source \`same.kel' unchanged" \
    "$st $out $(cmp -s a.kel same.kel && echo unchanged)"
done

# A failed write is reported with the system's reason; a device is not removed.
if [ -c /dev/full ]; then
  out=$("$kelc" -o /dev/full a.kel 2>&1); st=$?
  check "output to a full device" "1 kelc: cannot write output file \`/dev/full': No space left on device yes" \
    "$st $out $([ -c /dev/full ] && echo yes)"
  out=$("$kelc" -p -l a.kel 2>&1 >/dev/full); st=$?
  check "listing to a full device" "1 kelc: error writing standard output: No space left on device" "$st $out"
fi

"$kelc" -o c.kc c.kel
"$kel" c.kel >src.out 2>src.err; st1=$?
"$kel" c.kc >chunk.out 2>chunk.err; st2=$?
check "a first # line is skipped and lines are kept" "$st1 $(cat src.out src.err)" "$st2 $(cat chunk.out chunk.err)"

printf 'print("from stdin")\n' | "$kelc" -o in.kc -
check "- is standard input" "from stdin" "$("$kel" in.kc)"
printf 'x = \n' | "$kelc" -p - 2>err; st=$?
check "standard input is named (stdin)" "1 yes" "$st $(grep -q 'in file (stdin)' err && echo yes)"

out=$("$kelc" -p -l a.kel); st=$?
check "listing header" "0 main <a.kel:0>" "$st $(echo "$out" | head -1 | sed 's/,.*//')"
check "listing names globals and constants" "yes yes" \
  "$(echo "$out" | grep -q 'OP_GLOBAL  *print$' && echo yes) $(echo "$out" | grep -q 'OP_STRING  *"a "$' && echo yes)"

# The listing shows the bytes of the case statement at their positions.
printf 'case x of | 1, 2 => f() else => g() end\n' > case.kel
expected='main <case.kel:0>, 34 bytes
     0  OP_GLOBAL         x
     3  OP_DUP
     4  OP_NUM1
     5  OP_EQ
     6  OP_NOT
     7  OP_IFFALSEJMP     16
    10  OP_DUP
    11  OP_NUM2
    12  OP_EQ
    13  OP_IFFALSEJMP     26
    16  OP_POP
    17  OP_GLOBAL         f
    20  OP_CALL           0 0
    23  OP_JMP            33
    26  OP_POP
    27  OP_GLOBAL         g
    30  OP_CALL           0 0
    33  OP_RETURN0'
check "listing of a case statement" "$expected" "$("$kelc" -p -l case.kel)"

# A chunk cut short is refused by kel before any of it runs.
head -c 30 ab.kc > cut.kc
"$kel" cut.kc >out 2>err; st=$?
check "truncated chunk" "1 kel: unexpected end of binary file
kel: exit(1). Unable to recover" "$st $(head -1 err)
$(tail -1 err)"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
