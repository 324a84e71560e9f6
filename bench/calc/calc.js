// calc: a tokenizer and a recursive-descent evaluator over generated
// arithmetic text. The scanner reads byte codes and numbers digit by digit;
// the parser keeps its state (text, position, current token) in globals.
// Arithmetic is modulo the prime 4093.
const P = 4093;
const OPS = ["+", "-", "*"];

// the text generator: x = x * 171 mod 30269
let seed = 1;

function draw(n) {
  seed = (seed * 171) % 30269;
  return seed % n;
}

// a random expression: a number, a negation, or two operands joined by an
// operator, with or without parentheses
function gen(depth) {
  const r = draw(10);
  if (depth === 0 || r < 3) return "" + (draw(999) + 1);
  if (r === 3) return "-" + gen(depth - 1);
  const op = OPS[draw(3)];
  const left = gen(depth - 1);
  const right = gen(depth - 1);
  if (r < 7) return "(" + left + " " + op + " " + right + ")";
  return left + op + right;
}

let src = "";
let pos = 0;
let tok = 0;
let val = 0;

// reads the next token: tok is the byte code of an operator or parenthesis,
// or 48 (a digit) for a number, whose value is then in val; every text ends
// in ";" (59), so the scanner never runs past its end
function advance() {
  let c = src.charCodeAt(pos);
  while (c === 32) {
    pos = pos + 1;
    c = src.charCodeAt(pos);
  }
  if (c >= 48 && c <= 57) {
    let v = 0;
    while (c >= 48 && c <= 57) {
      v = v * 10 + c - 48;
      pos = pos + 1;
      c = src.charCodeAt(pos);
    }
    tok = 48;
    val = v;
  } else {
    tok = c;
    pos = pos + 1;
  }
}

// expr: term {("+" | "-") term}
function expr() {
  let v = term();
  while (tok === 43 || tok === 45) {
    const op = tok;
    advance();
    const w = term();
    if (op === 43) {
      v = v + w;
      if (v >= P) v = v - P;
    } else {
      v = v - w;
      if (v < 0) v = v + P;
    }
  }
  return v;
}

// term: factor {"*" factor}
function term() {
  let v = factor();
  while (tok === 42) {
    advance();
    v = (v * factor()) % P;
  }
  return v;
}

// factor: number | "-" factor | "(" expr ")"
function factor() {
  if (tok === 48) {
    const v = val;
    advance();
    return v;
  }
  if (tok === 45) {
    advance();
    let v = factor();
    if (v > 0) v = P - v;
    return v;
  }
  advance();
  const v = expr();
  advance();
  return v;
}

function evaluate(text) {
  src = text;
  pos = 0;
  advance();
  return expr();
}

function main(count, rounds) {
  const texts = [];
  let chars = 0;
  let i = 0;
  while (i < count) {
    const t = gen(9);
    chars = chars + t.length;
    texts.push(t + ";");
    i = i + 1;
  }
  let total = 0;
  let k = 0;
  while (k < rounds) {
    i = 0;
    while (i < count) {
      total = total + evaluate(texts[i]);
      if (total >= 1000000) total = total - 1000000;
      i = i + 1;
    }
    k = k + 1;
  }
  console.log("characters = " + chars);
  console.log("first = " + evaluate(texts[0]));
  console.log("last = " + evaluate(texts[count - 1]));
  console.log("total = " + total);
}

main(400, 128);
