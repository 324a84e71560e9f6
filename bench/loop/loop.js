// loop: integer-valued arithmetic and comparisons in nested while loops
function run(r) {
  const rr = r * r;
  let inside = 0, edge = 0;
  let i = 0;
  while (i < r) {
    let j = 0;
    while (j < r) {
      const d = i * i + j * j;
      if (d < rr) {
        inside = inside + 1;
      } else {
        edge = edge + i * 3 - j;
        if (edge >= 1000000) {
          edge = edge - 1000000;
        } else if (edge < 0) {
          edge = edge + 1000000;
        }
      }
      j = j + 1;
    }
    i = i + 1;
  }
  return [inside, edge];
}

const [inside, edge] = run(1600);
console.log("inside = " + inside);
console.log("edge = " + edge);
