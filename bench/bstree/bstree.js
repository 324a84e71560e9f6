// bstree: unbalanced binary search trees of small objects (a key and two
// children, null when absent). Each round inserts keys, looks them up (found
// and not found), walks the tree in order, and drops it.

// two generators, x = x * 171 mod 30269 and y = y * 172 mod 30307; a key is
// x * 500 + y mod 500
let seedx = 1;
let seedy = 2;

function drawKey() {
  seedx = (seedx * 171) % 30269;
  seedy = (seedy * 172) % 30307;
  return seedx * 500 + seedy % 500;
}

// adds key below root unless it is there; true when it was added
function insert(root, key) {
  let node = root;
  while (node) {
    const k = node.key;
    if (key < k) {
      const child = node.left;
      if (!child) {
        node.left = {key: key, left: null, right: null};
        return true;
      }
      node = child;
    } else if (key > k) {
      const child = node.right;
      if (!child) {
        node.right = {key: key, left: null, right: null};
        return true;
      }
      node = child;
    } else {
      return false;
    }
  }
}

function find(root, key) {
  let node = root;
  while (node) {
    const k = node.key;
    if (key === k) return true;
    if (key < k) node = node.left; else node = node.right;
  }
  return false;
}

let nodes = 0, depths = 0, deepest = 0, disorder = 0, last = 0;

// in order: nodes, the sum of their depths, the greatest depth, and keys that
// come out of order
function walk(node, depth) {
  if (node.left) walk(node.left, depth + 1);
  if (node.key < last) disorder = disorder + 1;
  last = node.key;
  nodes = nodes + 1;
  depths = depths + depth;
  if (depths >= 1000000) depths = depths - 1000000;
  if (depth > deepest) deepest = depth;
  if (node.right) walk(node.right, depth + 1);
}

function main(size, rounds) {
  let added = 0, found = 0;
  let r = 0;
  while (r < rounds) {
    const startx = seedx, starty = seedy;
    const root = {key: drawKey(), left: null, right: null};
    let i = 1;
    while (i < size) {
      if (insert(root, drawKey())) added = added + 1;
      i = i + 1;
    }
    // the same keys again, all found, then as many new ones, mostly not
    seedx = startx;
    seedy = starty;
    i = 0;
    while (i < size + size) {
      if (find(root, drawKey())) found = found + 1;
      i = i + 1;
    }
    last = 0;
    walk(root, 0);
    r = r + 1;
  }
  console.log("added = " + added);
  console.log("found = " + found);
  console.log("nodes = " + nodes);
  console.log("depths = " + depths);
  console.log("deepest = " + deepest);
  console.log("out of order = " + disorder);
}

main(20000, 13);
