// wordfreq: a table keyed by strings; the words come from two small
// multiplicative generators (exact in single precision: every product < 2^24)
const SYLLABLES = ["ka", "lo", "mi", "nu", "pe", "ra", "si", "to",
                   "ve", "xa", "yo", "zu", "be", "do", "fi", "gu",
                   "ha", "je", "ko", "li", "ma", "ne", "po", "qu",
                   "re", "sa", "ti", "un", "vo", "wa", "ex", "ze"];

function run(n) {
  const syl = SYLLABLES;
  const counts = new Map();
  let distinct = 0;
  let x = 1, y = 2;
  let i = 0;
  while (i < n) {
    x = (x * 171) % 30269;
    y = (y * 172) % 30307;
    let word = syl[x % 32] + syl[y % 32];
    if (y % 3 === 0) {
      word = word + syl[(x + y) % 32];
    }
    const c = counts.get(word);
    if (c === undefined) {
      counts.set(word, 1);
      distinct = distinct + 1;
    } else {
      counts.set(word, c + 1);
    }
    i = i + 1;
  }
  return [counts, distinct];
}

function report(counts, distinct) {
  // walk the possible words in a fixed order so that no language's hash order shows
  const syl = SYLLABLES;
  let found = 0, best = "", bestcount = 0, weighted = 0;
  let a = 0;
  while (a < 32) {
    let b = 0;
    while (b < 32) {
      const w = syl[a] + syl[b];
      const c = counts.get(w);
      if (c !== undefined) {
        found = found + 1;
        weighted = weighted + c * (a + 1);
        if (weighted >= 1000000) weighted = weighted - 1000000;
        if (c > bestcount) {
          bestcount = c;
          best = w;
        }
      }
      b = b + 1;
    }
    a = a + 1;
  }
  console.log("distinct words = " + distinct);
  console.log("two-syllable words = " + found);
  console.log("most frequent = " + best + " " + bestcount);
  console.log("weighted = " + weighted);
}

const [counts, distinct] = run(800000);
report(counts, distinct);
console.log("kakaka = " + counts.get("kakaka"));
console.log("unreli = " + counts.get("unreli"));
