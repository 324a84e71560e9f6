// bintrees: allocation and collection of many small tables (binary-trees);
// an inner node holds its two children, a leaf is an empty array, and the
// walk passes the depth down so that no missing child is ever read
function make(depth) {
  if (depth === 0) return [];
  return [make(depth - 1), make(depth - 1)];
}

function check(tree, depth) {
  if (depth === 0) return 1;
  return 1 + check(tree[0], depth - 1) + check(tree[1], depth - 1);
}

function power2(n) {
  let p = 1;
  while (n > 0) {
    p = p + p;
    n = n - 1;
  }
  return p;
}

function run(maxdepth) {
  const mindepth = 4;
  const stretch = maxdepth + 1;
  console.log("stretch tree of depth " + stretch + " check: " + check(make(stretch), stretch));
  const longlived = make(maxdepth);
  let depth = mindepth;
  while (depth <= maxdepth) {
    const iterations = power2(maxdepth - depth + mindepth);
    let total = 0;
    let i = 0;
    while (i < iterations) {
      total = total + check(make(depth), depth);
      i = i + 1;
    }
    console.log(iterations + " trees of depth " + depth + " check: " + total);
    depth = depth + 2;
  }
  console.log("long lived tree of depth " + maxdepth + " check: " + check(longlived, maxdepth));
}

run(13);
