# pqueue: a binary heap of numbers in an array (items at 1 to n, the size
# kept by the caller), run as an event queue: the earliest time is popped and
# a later one pushed in its place, then the queue is drained. Every pop is
# checked to come in order.

# x = x * 171 mod 30269
$seed = 1

def draw(n)
  $seed = ($seed * 171) % 30269
  $seed % n
end

# adds v to the heap of n items; returns the new size
def push_item(h, n, v)
  n = n + 1
  i = n
  parent = i / 2
  while i > 1 && h[parent] > v
    h[i] = h[parent]
    i = parent
    parent = i / 2
  end
  h[i] = v
  n
end

# removes the smallest item of the heap of n items and returns it; the
# caller's size goes down by one
def pop_item(h, n)
  top = h[1]
  v = h[n]
  n = n - 1
  i = 1
  child = 2
  while child <= n
    child = child + 1 if child < n && h[child + 1] < h[child]
    if h[child] < v
      h[i] = h[child]
      i = child
      child = i + i
    else
      child = n + 1
    end
  end
  h[i] = v
  top
end

def main(size, steps)
  h = Array.new(size + 1, 0)
  n = 0
  i = 0
  while i < size
    n = push_item(h, n, draw(30000))
    i = i + 1
  end
  last = 0
  late = 0
  total = 0
  pops = 0
  i = 0
  while i < steps
    t = pop_item(h, n)
    n = n - 1
    late = late + 1 if t < last
    last = t
    total = total + t
    total = total - 1000000 if total >= 1000000
    pops = pops + 1
    n = push_item(h, n, t + draw(1000) + 1)
    i = i + 1
  end
  clock = last
  while n > 0
    t = pop_item(h, n)
    n = n - 1
    late = late + 1 if t < last
    last = t
    total = total + t
    total = total - 1000000 if total >= 1000000
    pops = pops + 1
  end
  puts "clock = " + clock.to_s
  puts "pops = " + pops.to_s
  puts "out of order = " + late.to_s
  puts "last = " + last.to_s
  puts "total = " + total.to_s
end

main(20000, 500000)
