// matmul: repeated products of square matrices stored as arrays of rows
// (arrays of arrays), with the classic three nested loops. Entries are small
// whole numbers and each product is brought back below 10 with a remainder.
// Rows and columns are numbered from 1, as the Kel version's table keys: the
// arrays have an unused item 0.

// x = x * 171 mod 30269
let seed = 1;

function draw(n) {
  seed = (seed * 171) % 30269;
  return seed % n;
}

function randomMatrix(n) {
  const m = new Array(n + 1).fill(null);
  let i = 1;
  while (i <= n) {
    const row = new Array(n + 1).fill(0);
    let j = 1;
    while (j <= n) {
      row[j] = draw(10);
      j = j + 1;
    }
    m[i] = row;
    i = i + 1;
  }
  return m;
}

function multiply(a, b, n) {
  const c = new Array(n + 1).fill(null);
  let i = 1;
  while (i <= n) {
    const ai = a[i];
    const ci = new Array(n + 1).fill(0);
    let j = 1;
    while (j <= n) {
      let s = 0;
      let k = 1;
      while (k <= n) {
        s = s + ai[k] * b[k][j];
        k = k + 1;
      }
      ci[j] = s;
      j = j + 1;
    }
    c[i] = ci;
    i = i + 1;
  }
  return c;
}

// every entry replaced by its remainder modulo 10; returns the sum of the
// entries before the reduction, kept below 1000000
function reduce(m, n) {
  let sum = 0;
  let i = 1;
  while (i <= n) {
    const row = m[i];
    let j = 1;
    while (j <= n) {
      sum = sum + row[j];
      if (sum >= 1000000) sum = sum - 1000000;
      row[j] = row[j] % 10;
      j = j + 1;
    }
    i = i + 1;
  }
  return sum;
}

function main(n, rounds) {
  let a = randomMatrix(n);
  const b = randomMatrix(n);
  let k = 1;
  while (k <= rounds) {
    a = multiply(a, b, n);
    console.log("product " + k + ": sum = " + reduce(a, n) + ", corner = " + a[1][1] + " " + a[n][n]);
    k = k + 1;
  }
  let trace = 0;
  let i = 1;
  while (i <= n) {
    trace = trace + a[i][i];
    i = i + 1;
  }
  console.log("trace = " + trace);
}

main(100, 14);
