// fannkuch: fannkuch-redux, counting pancake flips over all permutations
function fannkuch(n) {
  const perm1 = new Array(n).fill(0);
  const perm = new Array(n).fill(0);
  const count = new Array(n).fill(0);
  let i = 0;
  while (i < n) {
    perm1[i] = i;
    i = i + 1;
  }
  let maxflips = 0, checksum = 0, sign = 1;
  let r = n;
  let done = false;
  while (!done) {
    while (r !== 1) {
      count[r - 1] = r;
      r = r - 1;
    }
    i = 0;
    while (i < n) {
      perm[i] = perm1[i];
      i = i + 1;
    }
    let flips = 0;
    let k = perm[0];
    while (k !== 0) {
      i = 0;
      let j = k;
      while (i < j) {
        const t = perm[i];
        perm[i] = perm[j];
        perm[j] = t;
        i = i + 1;
        j = j - 1;
      }
      flips = flips + 1;
      k = perm[0];
    }
    if (flips > maxflips) maxflips = flips;
    checksum = checksum + sign * flips;
    sign = -sign;
    // next permutation: rotate the first r + 1 elements until a counter is left
    let more = true;
    while (more) {
      if (r === n) {
        done = true;
        more = false;
      } else {
        const perm0 = perm1[0];
        i = 0;
        while (i < r) {
          perm1[i] = perm1[i + 1];
          i = i + 1;
        }
        perm1[r] = perm0;
        count[r] = count[r] - 1;
        if (count[r] > 0) {
          more = false;
        } else {
          r = r + 1;
        }
      }
    }
  }
  return [checksum, maxflips];
}

const [checksum, maxflips] = fannkuch(9);
console.log(String(checksum));
console.log("Pfannkuchen(9) = " + maxflips);
