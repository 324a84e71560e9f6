// wordcount: the words of a generated text counted line by line: each line
// split at spaces with a plain search (indexOf) and substrings, a trailing
// comma or full stop cut off, the word lowered and counted in a Map; then
// the ten most frequent words, ties in byte order. The text is counted four
// times over, as four files of the same text would be.
const SYLLABLES = ["ka", "lo", "mi", "nu", "pe", "ra", "si", "to", "ve", "xa",
                   "yo", "zu", "be", "do", "fi", "gu", "ha", "je", "ko", "li",
                   "ma", "ne", "po", "qu", "re"];

// 600 words of two or three syllables, all different
function vocabulary() {
  const words = new Array(600);
  let i = 0;
  while (i < 600) {
    let w = SYLLABLES[i % 25] + SYLLABLES[Math.floor(i / 25)];
    if (i % 7 === 3) w = w + SYLLABLES[(i * 3) % 25];
    words[i] = w;
    i = i + 1;
  }
  return words;
}

// n lines of 5 to 13 words from two generators (products below 2^24); a
// word's place in the vocabulary is the product of two draws divided by 600,
// so the first words are the most frequent. Lines start with a capital and
// end with a full stop; some words take a comma, some gaps are two spaces
// wide.
function text(n) {
  const words = vocabulary();
  const lines = new Array(n);
  let x = 1, y = 2;
  let k = 0;
  while (k < n) {
    x = (x * 171) % 30269;
    const count = 5 + (x % 9);
    let line = "";
    let i = 0;
    while (i < count) {
      x = (x * 171) % 30269;
      y = (y * 172) % 30307;
      const w = words[Math.floor(((x % 600) * (y % 600)) / 600)];
      if (i === 0) {
        line = w.substring(0, 1).toUpperCase() + w.substring(1);
      } else {
        if (x % 13 === 0) line = line + " ";
        line = line + " " + w;
      }
      if (i === count - 1) line = line + ".";
      else if (y % 11 === 0) line = line + ",";
      i = i + 1;
    }
    lines[k] = line;
    k = k + 1;
  }
  return lines;
}

// returns the counts, the words in the order they first came and the number
// of words read
function countWords(lines, n) {
  const counts = new Map();
  const order = [];
  let total = 0;
  let k = 0;
  while (k < n) {
    const line = lines[k];
    const length = line.length;
    let pos = 0;
    while (pos < length) {
      let stop = line.indexOf(" ", pos);
      if (stop < 0) stop = length;
      if (stop > pos) {
        let w = line.substring(pos, stop);
        const size = w.length;
        const last = w.substring(size - 1);
        if (last === "," || last === ".") w = w.substring(0, size - 1);
        w = w.toLowerCase();
        const c = counts.get(w);
        if (c === undefined) {
          counts.set(w, 1);
          order.push(w);
        } else {
          counts.set(w, c + 1);
        }
        total = total + 1;
      }
      pos = stop + 1;
    }
    k = k + 1;
  }
  return [counts, order, total];
}

// the ten most frequent words, each found by a scan of the words in the
// order they first came
function report(counts, order, total, n) {
  console.log("lines = " + n);
  console.log("words in all passes = " + total);
  console.log("distinct = " + order.length);
  const taken = new Set();
  let rank = 1;
  while (rank <= 10) {
    let best = null, bestcount = 0;
    let i = 0;
    while (i < order.length) {
      const w = order[i];
      const c = counts.get(w);
      if (!taken.has(w) && (c > bestcount || (c === bestcount && w < best))) {
        best = w;
        bestcount = c;
      }
      i = i + 1;
    }
    taken.add(best);
    console.log(rank + ". " + best + " " + bestcount);
    rank = rank + 1;
  }
}

function main(n, passes) {
  const lines = text(n);
  let counts, order;
  let words = 0;
  let p = 0;
  while (p < passes) {
    let total;
    [counts, order, total] = countWords(lines, n);
    words = words + total;
    p = p + 1;
  }
  console.log("passes = " + passes);
  report(counts, order, words, n);
}

main(50000, 4);
