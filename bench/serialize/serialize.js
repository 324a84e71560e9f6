// serialize: a tree of records written out as text and read back by a
// general reader, which checks the round trip. A record is
// {id=N,name="S",tags={"S",...},kids={RECORD,...}}; the writer knows that
// shape, the reader only the syntax: "{" items "}", where an item is a field
// name=value or a list element, and a value a table, a string or a number.
// A table read with fields becomes an object, any other an array.
const SYLLABLES = ["ka", "lo", "mi", "nu", "pe", "ra", "si", "to",
                   "ve", "xa", "yo", "zu", "be", "do", "fi", "gu"];
const TAGS = ["red", "green", "blue", "old", "new", "big", "small", "odd"];

// x = x * 171 mod 30269
let seed = 1;

function draw(n) {
  seed = (seed * 171) % 30269;
  return seed % n;
}

let lastId = 1;

function make(depth) {
  const node = {id: lastId, name: SYLLABLES[draw(16)] + SYLLABLES[draw(16)]};
  lastId = lastId + 1;
  const tags = [];
  let n = draw(4);
  let i = 1;
  while (i <= n) {
    tags.push(TAGS[draw(8)]);
    i = i + 1;
  }
  node.tags = tags;
  const kids = [];
  if (depth > 0) {
    n = draw(3) + 1;
    i = 1;
    while (i <= n) {
      kids.push(make(depth - 1));
      i = i + 1;
    }
  }
  node.kids = kids;
  return node;
}

// the writer: the text of one record
function serialize(node) {
  let s = "{id=" + node.id + ",name=\"" + node.name + "\",tags={";
  const tags = node.tags;
  let i = 0;
  while (i < tags.length) {
    if (i > 0) s = s + ",";
    s = s + "\"" + tags[i] + "\"";
    i = i + 1;
  }
  s = s + "},kids={";
  const kids = node.kids;
  i = 0;
  while (i < kids.length) {
    if (i > 0) s = s + ",";
    s = s + serialize(kids[i]);
    i = i + 1;
  }
  return s + "}}";
}

// the reader: text and pos are globals; pos is the next byte to read
let text = "";
let pos = 0;

function readValue() {
  let c = text.charCodeAt(pos);
  if (c === 123) return readTable();
  if (c === 34) {
    const e = text.indexOf("\"", pos + 1);
    const s = text.substring(pos + 1, e);
    pos = e + 1;
    return s;
  }
  let v = 0;
  while (c >= 48 && c <= 57) {
    v = v * 10 + c - 48;
    pos = pos + 1;
    c = text.charCodeAt(pos);
  }
  return v;
}

// at "{": the name=value items are fields, the others list elements
function readTable() {
  pos = pos + 1;
  let c = text.charCodeAt(pos);
  const t = (c >= 97 && c <= 122) ? {} : [];
  while (c !== 125) {
    if (c >= 97 && c <= 122) {
      const e = text.indexOf("=", pos);
      const key = text.substring(pos, e);
      pos = e + 1;
      t[key] = readValue();
    } else {
      t.push(readValue());
    }
    c = text.charCodeAt(pos);
    if (c === 44) {
      pos = pos + 1;
      c = text.charCodeAt(pos);
    }
  }
  pos = pos + 1;
  return t;
}

function parse(s) {
  text = s;
  pos = 0;
  return readTable();
}

let nodes = 0;
let ids = 0;
let letters = 0;

// a walk of what was read: records, the sum of their ids, and the letters of
// their names and tags
function walk(node) {
  nodes = nodes + 1;
  ids = ids + node.id;
  if (ids >= 1000000) ids = ids - 1000000;
  letters = letters + node.name.length;
  const tags = node.tags;
  let i = 0;
  while (i < tags.length) {
    letters = letters + tags[i].length;
    i = i + 1;
  }
  const kids = node.kids;
  i = 0;
  while (i < kids.length) {
    walk(kids[i]);
    i = i + 1;
  }
}

function main(depth, rounds) {
  let tree = make(depth);
  let same = 0;
  let k = 0;
  while (k < rounds) {
    const s = serialize(tree);
    const copy = parse(s);
    if (serialize(copy) === s) same = same + 1;
    walk(copy);
    tree = copy;
    k = k + 1;
  }
  console.log("length = " + serialize(tree).length);
  console.log("round trips = " + same);
  console.log("nodes = " + nodes);
  console.log("ids = " + ids);
  console.log("letters = " + letters);
}

main(10, 80);
