// inherit: method calls on short-lived objects of a class hierarchy four
// levels deep (Part, Box, Crate, Pallet, and Bag beside Crate under Box): a
// call resolves one to four levels up, and a property that the object lacks
// (bonus) reads its class's default from the prototype chain.
class Part {
  constructor(size, qty) {
    this.size = size;
    this.qty = qty;
  }

  price() {
    return this.base() * this.qty + this.extra();
  }

  base() {
    return this.size + this.bonus;
  }

  extra() {
    return 0;
  }

  grow() {
    this.qty = this.qty + 1;
    if (this.qty > 9) this.qty = 1;
  }
}
Part.prototype.bonus = 0;

class Box extends Part {
  extra() {
    return this.qty;
  }
}

class Crate extends Box {}
Crate.prototype.bonus = 2;

class Pallet extends Crate {
  extra() {
    return this.qty + this.qty;
  }
}

class Bag extends Box {
  base() {
    return this.size + this.size;
  }
}

const CLASSES = [Part, Box, Crate, Pallet, Bag];

function run(rounds, count, steps) {
  let total = 0;
  let c = 0, q = 1;
  let r = 0;
  while (r < rounds) {
    const objects = new Array(count);
    let i = 0;
    while (i < count) {
      objects[i] = new CLASSES[c](i + 1 + r, q);
      c = c + 1;
      if (c > 4) c = 0;
      q = q + 1;
      if (q > 7) q = 1;
      i = i + 1;
    }
    let s = 0;
    while (s < steps) {
      i = 0;
      while (i < count) {
        const o = objects[i];
        o.grow();
        total = total + o.price();
        if (total >= 1000000) total = total - 1000000;
        i = i + 1;
      }
      s = s + 1;
    }
    r = r + 1;
  }
  return total;
}

console.log("total = " + run(4000, 40, 10));
