// spectral: the spectral norm of an infinite matrix with entries
// a(i, j) = 1 / ((i + j) (i + j + 1) / 2 + i + 1), cut to n x n, by the
// power method: float arithmetic in loops with a call per entry, through a
// function value
function a(i, j) {
  const ij = i + j;
  return 1 / ((ij * (ij + 1)) / 2 + i + 1);
}

// the entries of A transposed: a(j, i)
function at(i, j) {
  const ij = i + j;
  return 1 / ((ij * (ij + 1)) / 2 + j + 1);
}

// out = M v, where entry(i, j) gives the entries of M
function multiply(entry, v, out, n) {
  let i = 0;
  while (i < n) {
    let sum = 0;
    let j = 0;
    while (j < n) {
      sum = sum + entry(i, j) * v[j];
      j = j + 1;
    }
    out[i] = sum;
    i = i + 1;
  }
}

// out = A' A v
function multiplyBoth(v, out, tmp, n) {
  multiply(a, v, tmp, n);
  multiply(at, tmp, out, n);
}

function norm(n) {
  const u = new Array(n).fill(1);
  const v = new Array(n).fill(0);
  const tmp = new Array(n).fill(0);
  let k = 0;
  while (k < 10) {
    multiplyBoth(u, v, tmp, n);
    multiplyBoth(v, u, tmp, n);
    k = k + 1;
  }
  let vbv = 0, vv = 0;
  let i = 0;
  while (i < n) {
    vbv = vbv + u[i] * v[i];
    vv = vv + v[i] * v[i];
    i = i + 1;
  }
  return Math.sqrt(vbv / vv);
}

// five decimals: that much of the norm agrees between single and double precision
console.log(norm(10).toFixed(5));
console.log(norm(100).toFixed(5));
console.log(norm(450).toFixed(5));
