// pqueue: a binary heap of numbers in an array (items at 1 to n, the size
// kept by the caller), run as an event queue: the earliest time is popped and
// a later one pushed in its place, then the queue is drained. Every pop is
// checked to come in order.

// x = x * 171 mod 30269
let seed = 1;

function draw(n) {
  seed = (seed * 171) % 30269;
  return seed % n;
}

// adds v to the heap of n items; returns the new size
function push(h, n, v) {
  n = n + 1;
  let i = n;
  let parent = Math.floor(i / 2);
  while (i > 1 && h[parent] > v) {
    h[i] = h[parent];
    i = parent;
    parent = Math.floor(i / 2);
  }
  h[i] = v;
  return n;
}

// removes the smallest item of the heap of n items and returns it; the
// caller's size goes down by one
function pop(h, n) {
  const top = h[1];
  const v = h[n];
  n = n - 1;
  let i = 1;
  let child = 2;
  while (child <= n) {
    if (child < n && h[child + 1] < h[child]) child = child + 1;
    if (h[child] < v) {
      h[i] = h[child];
      i = child;
      child = i + i;
    } else {
      child = n + 1;
    }
  }
  h[i] = v;
  return top;
}

function main(size, steps) {
  const h = new Array(size + 1).fill(0);
  let n = 0;
  let i = 0;
  while (i < size) {
    n = push(h, n, draw(30000));
    i = i + 1;
  }
  let last = 0, late = 0, total = 0, pops = 0;
  i = 0;
  while (i < steps) {
    const t = pop(h, n);
    n = n - 1;
    if (t < last) late = late + 1;
    last = t;
    total = total + t;
    if (total >= 1000000) total = total - 1000000;
    pops = pops + 1;
    n = push(h, n, t + draw(1000) + 1);
    i = i + 1;
  }
  const clock = last;
  while (n > 0) {
    const t = pop(h, n);
    n = n - 1;
    if (t < last) late = late + 1;
    last = t;
    total = total + t;
    if (total >= 1000000) total = total - 1000000;
    pops = pops + 1;
  }
  console.log("clock = " + clock);
  console.log("pops = " + pops);
  console.log("out of order = " + late);
  console.log("last = " + last);
  console.log("total = " + total);
}

main(20000, 500000);
