// strings: concatenation, substrings, plain search and substitution
function build(n) {
  let s = "";
  let i = 0;
  while (i < n) {
    s = s + "item" + i + ";";
    i = i + 1;
  }
  return s;
}

// plain search for every occurrence, each search starting one past the last hit
function countFound(s, word) {
  let c = 0;
  let p = s.indexOf(word);
  while (p >= 0) {
    c = c + 1;
    p = s.indexOf(word, p + 1);
  }
  return c;
}

// split at ";" with search + substring, summing the field lengths
function fieldLengths(s) {
  let total = 0;
  let start = 0;
  let p = s.indexOf(";", start);
  while (p >= 0) {
    const field = s.substring(start, p);
    total = total + field.length;
    start = p + 1;
    p = s.indexOf(";", start);
  }
  return total;
}

function run(rounds) {
  let found = 0, fields = 0, replaced = 0, length = 0;
  let k = 0;
  while (k < rounds) {
    const s = build(300);
    found = found + countFound(s, "m1");
    fields = fields + fieldLengths(s);
    let n = 0;
    const t = s.replace(/item/g, function () { n = n + 1; return "#"; });
    replaced = replaced + n;
    length = length + t.length;
    k = k + 1;
  }
  return [found, fields, replaced, length];
}

const [found, fields, replaced, length] = run(1000);
console.log("found = " + found);
console.log("fields = " + fields);
console.log("replaced = " + replaced);
console.log("length = " + length);
