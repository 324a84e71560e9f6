// methods: method calls on objects whose classes form a chain
// (Square -> Rect -> Shape); most calls resolve in a parent class
class Shape {
  scaled(k) {
    return this.area() * k;
  }

  grow(d) {
    this.w = this.w + d;
    if (this.w > 50) this.w = this.w - 50;
  }
}

class Rect extends Shape {
  constructor(w, h) {
    super();
    this.w = w;
    this.h = h;
  }

  area() {
    return this.w * this.h;
  }
}

class Square extends Rect {
  constructor(s) {
    super(s, s);
  }

  area() {
    return this.w * this.w;
  }
}

function run(n) {
  const shapes = new Array(20);
  let i = 0;
  while (i < 20) {
    shapes[i] = new Rect(i + 1, 3);
    shapes[i + 1] = new Square(i + 2);
    i = i + 2;
  }
  let total = 0;
  let k = 0;
  while (k < n) {
    let j = 0;
    while (j < 20) {
      const s = shapes[j];
      s.grow(1);
      total = total + s.area() + s.scaled(j + 2);
      if (total >= 1000000) total = total - 1000000;
      j = j + 1;
    }
    k = k + 1;
  }
  return total;
}

console.log("total = " + run(36007));
