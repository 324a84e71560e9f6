# inherit: method calls on short-lived objects of a class hierarchy four
# levels deep (Part, Box, Crate, Pallet, and Bag beside Crate under Box): a
# call resolves one to four levels up, and an attribute that the object lacks
# (bonus) reads its class's default.

class Part:
    bonus = 0

    def __init__(self, size, qty):
        self.size = size
        self.qty = qty

    def price(self):
        return self.base() * self.qty + self.extra()

    def base(self):
        return self.size + self.bonus

    def extra(self):
        return 0

    def grow(self):
        self.qty = self.qty + 1
        if self.qty > 9:
            self.qty = 1

class Box(Part):
    def extra(self):
        return self.qty

class Crate(Box):
    bonus = 2

class Pallet(Crate):
    def extra(self):
        return self.qty + self.qty

class Bag(Box):
    def base(self):
        return self.size + self.size

CLASSES = [Part, Box, Crate, Pallet, Bag]

def run(rounds, count, steps):
    total = 0
    c = 0
    q = 1
    r = 0
    while r < rounds:
        objects = [None] * count
        i = 0
        while i < count:
            objects[i] = CLASSES[c](i + 1 + r, q)
            c = c + 1
            if c > 4:
                c = 0
            q = q + 1
            if q > 7:
                q = 1
            i = i + 1
        s = 0
        while s < steps:
            i = 0
            while i < count:
                o = objects[i]
                o.grow()
                total = total + o.price()
                if total >= 1000000:
                    total = total - 1000000
                i = i + 1
            s = s + 1
        r = r + 1
    return total

print("total = " + str(run(4000, 40, 10)))
