# methods: method calls on objects whose classes form a chain
# (Square -> Rect -> Shape); most calls resolve in a parent class
class Shape
  def scaled(k)
    area * k
  end

  def grow(d)
    @w = @w + d
    @w = @w - 50 if @w > 50
  end
end

class Rect < Shape
  def initialize(w, h)
    @w = w
    @h = h
  end

  def area
    @w * @h
  end
end

class Square < Rect
  def initialize(s)
    @w = s
    @h = s
  end

  def area
    @w * @w
  end
end

def run(n)
  shapes = Array.new(20)
  i = 0
  while i < 20
    shapes[i] = Rect.new(i + 1, 3)
    shapes[i + 1] = Square.new(i + 2)
    i = i + 2
  end
  total = 0
  k = 0
  while k < n
    j = 0
    while j < 20
      s = shapes[j]
      s.grow(1)
      total = total + s.area + s.scaled(j + 2)
      total = total - 1000000 if total >= 1000000
      j = j + 1
    end
    k = k + 1
  end
  total
end

puts "total = " + run(36007).to_s
