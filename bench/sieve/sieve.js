// sieve: a table used as an array (sieve of Eratosthenes, repeated)
function sieve(n) {
  const flags = new Array(n + 1).fill(0);
  let i = 2;
  while (i <= n) {
    flags[i] = 1;
    i = i + 1;
  }
  i = 2;
  while (i * i <= n) {
    if (flags[i] === 1) {
      let j = i * i;
      while (j <= n) {
        flags[j] = 0;
        j = j + i;
      }
    }
    i = i + 1;
  }
  let count = 0, last = 0;
  i = 2;
  while (i <= n) {
    if (flags[i] === 1) {
      count = count + 1;
      last = i;
    }
    i = i + 1;
  }
  return [count, last];
}

let count = 0, last = 0;
let k = 0;
while (k < 3) {
  [count, last] = sieve(500000);
  k = k + 1;
}
console.log("primes = " + count);
console.log("largest = " + last);
