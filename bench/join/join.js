// join: text built from many small strings with + in loops: lines of words,
// each joined to the one before, and documents of numbered lines, each line
// joined to the growing document by a chain of +
const WORDS = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel",
               "india", "juliet", "kilo", "lima", "mike", "november", "oscar", "papa",
               "quebec", "romeo", "sierra", "tango", "uniform", "victor", "whiskey", "xray",
               "yankee", "zulu", "one", "two", "three", "four", "five", "six"];

// count words, from the w-th of the list on in steps of 5 (wrapping round)
function line(w, count) {
  let s = WORDS[w - 1];
  let i = 1;
  while (i < count) {
    w = w + 5;
    if (w > 32) w = w - 32;
    s = s + " " + WORDS[w - 1];
    i = i + 1;
  }
  return s + ".";
}

// lines numbered lines, the first starting at the w-th word
function document(lines, w) {
  let doc = "";
  let count = 4;
  let k = 1;
  while (k <= lines) {
    doc = doc + k + ": " + line(w, count) + "\n";
    w = w + 3;
    if (w > 32) w = w - 32;
    count = count + 1;
    if (count > 12) count = 4;
    k = k + 1;
  }
  return doc;
}

function main(lines, rounds) {
  let total = 0;
  let doc = "";
  let w = 1;
  let k = 0;
  while (k < rounds) {
    doc = document(lines, w);
    total = total + doc.length;
    if (total >= 1000000) total = total - 1000000;
    w = w + 1;
    if (w > 32) w = 1;
    k = k + 1;
  }
  console.log("length = " + doc.length);
  console.log("total = " + total);
  console.log("start = " + doc.substring(0, 40));
  console.log("end = " + doc.substring(doc.length - 41, doc.length - 1));
}

main(300, 2000);
