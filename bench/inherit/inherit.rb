# inherit: method calls on short-lived objects of a class hierarchy four
# levels deep (Part, Box, Crate, Pallet, and Bag beside Crate under Box): a
# call resolves one to four levels up, and the class default that the object
# lacks (bonus) is a method of its class.
class Part
  def initialize(size, qty)
    @size = size
    @qty = qty
  end

  def bonus
    0
  end

  def price
    base * @qty + extra
  end

  def base
    @size + bonus
  end

  def extra
    0
  end

  def grow
    @qty = @qty + 1
    @qty = 1 if @qty > 9
  end
end

class Box < Part
  def extra
    @qty
  end
end

class Crate < Box
  def bonus
    2
  end
end

class Pallet < Crate
  def extra
    @qty + @qty
  end
end

class Bag < Box
  def base
    @size + @size
  end
end

CLASSES = [Part, Box, Crate, Pallet, Bag]

def run(rounds, count, steps)
  total = 0
  c = 0
  q = 1
  r = 0
  while r < rounds
    objects = Array.new(count)
    i = 0
    while i < count
      objects[i] = CLASSES[c].new(i + 1 + r, q)
      c = c + 1
      c = 0 if c > 4
      q = q + 1
      q = 1 if q > 7
      i = i + 1
    end
    s = 0
    while s < steps
      i = 0
      while i < count
        o = objects[i]
        o.grow
        total = total + o.price
        total = total - 1000000 if total >= 1000000
        i = i + 1
      end
      s = s + 1
    end
    r = r + 1
  end
  total
end

puts "total = " + run(4000, 40, 10).to_s
