// bigtable: a Map of 500000 entries built, read back and dropped, five
// times over. The keys are spread over a million (k = k + 7919 mod 1000003).
// Only one Map is live at a time: peak memory shows whether the dropped ones
// are reclaimed in time.

// n entries from the key start on: the i-th key holds i
function build(n, start) {
  const t = new Map();
  let key = start;
  let i = 1;
  while (i <= n) {
    t.set(key, i);
    key = key + 7919;
    if (key >= 1000003) key = key - 1000003;
    i = i + 1;
  }
  return t;
}

// reads the entries back in the same order: the number that do not hold what
// was stored, and the sum of them all, kept below 1000000
function check(t, n, start) {
  let wrong = 0, sum = 0;
  let key = start;
  let i = 1;
  while (i <= n) {
    const v = t.get(key);
    if (v !== i) wrong = wrong + 1;
    sum = sum + v;
    if (sum >= 1000000) sum = sum - 1000000;
    key = key + 7919;
    if (key >= 1000003) key = key - 1000003;
    i = i + 1;
  }
  return [wrong, sum];
}

function main(n, rounds) {
  let wrong = 0, total = 0;
  let r = 1;
  while (r <= rounds) {
    let t = build(n, r * 1000);
    const [w, sum] = check(t, n, r * 1000);
    wrong = wrong + w;
    total = total + sum;
    t = null;
    r = r + 1;
  }
  console.log("entries = " + n * rounds);
  console.log("wrong = " + wrong);
  console.log("total = " + total);
}

main(500000, 5);
