# methods: method calls on objects whose classes form a chain
# (Square -> Rect -> Shape); most calls resolve in a parent class

class Shape:
    def scaled(self, k):
        return self.area() * k

    def grow(self, d):
        self.w = self.w + d
        if self.w > 50:
            self.w = self.w - 50

class Rect(Shape):
    def __init__(self, w, h):
        self.w = w
        self.h = h

    def area(self):
        return self.w * self.h

class Square(Rect):
    def __init__(self, s):
        self.w = s
        self.h = s

    def area(self):
        return self.w * self.w

def run(n):
    shapes = [None] * 20
    i = 0
    while i < 20:
        shapes[i] = Rect(i + 1, 3)
        shapes[i + 1] = Square(i + 2)
        i = i + 2
    total = 0
    k = 0
    while k < n:
        j = 0
        while j < 20:
            s = shapes[j]
            s.grow(1)
            total = total + s.area() + s.scaled(j + 2)
            if total >= 1000000:
                total = total - 1000000
            j = j + 1
        k = k + 1
    return total

print("total = " + str(run(36007)))
