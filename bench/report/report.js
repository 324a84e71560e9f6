// report: text laid out with formatted output: pages of 40 table rows, each
// row a formatted line (names padded left and right, numbers in fields of
// fixed width, in hexadecimal and with leading zeros) with a bar of stars
// repeated to the row's quantity, between rules and page footers of
// repeated characters; each page is one string built line by line with +.
// JavaScript has no formatted output: the fields are padded with padStart
// and padEnd, the hexadecimal made with toString(16).
const NAMES = ["bolt", "nut", "washer", "screw", "rivet", "pin", "hinge", "spring",
               "clamp", "bracket", "gear", "shaft", "bearing", "valve", "gasket", "seal"];

const HEADER = "item".padEnd(10) + "|" + "code".padStart(8) + "|" + "qty".padStart(6) + "|" +
               "cents".padStart(7) + "| " + "stock";
const RULE = "=".repeat(HEADER.length);

// the rows come from a generator, x = x * 171 mod 30269 (products below
// 2^24); returns the page and the generator's state
function page(number, x) {
  let text = HEADER + "\n" + RULE + "\n";
  let row = 0;
  while (row < 40) {
    x = (x * 171) % 30269;
    const qty = x % 37;
    const line = NAMES[x % 16].padEnd(10) + "|" + (x * 97 + row).toString(16).padStart(8, "0") + "|" +
                 String(qty).padStart(6) + "|" + String((x * 7) % 99991).padStart(7) + "| " +
                 "*".repeat(qty);
    text = text + line + "\n";
    row = row + 1;
  }
  const footer = "-".repeat(12) + " page " + String(number).padStart(4) + " " + "-".repeat(12);
  text = text + RULE + "\n" + footer.padStart(41) + "\n";
  return [text, x];
}

function main(pages) {
  let x = 1;
  let total = 0;
  let first = "", last = "";
  let p = 1;
  while (p <= pages) {
    let text;
    [text, x] = page(p, x);
    total = total + text.length;
    if (total >= 1000000) total = total - 1000000;
    if (p === 1) first = text;
    last = text;
    p = p + 1;
  }
  console.log("pages = " + pages);
  console.log("characters, modulo a million = " + total);
  console.log(first.substring(0, first.length - 1));
  console.log(last.substring(last.length - 200, last.length - 1));
}

main(36000);
