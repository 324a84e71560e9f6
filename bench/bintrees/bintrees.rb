# bintrees: allocation and collection of many small tables (binary-trees);
# an inner node holds its two children, a leaf is an empty table, and the
# walk passes the depth down so that no missing child is ever read
def make(depth)
  return [] if depth == 0
  [make(depth - 1), make(depth - 1)]
end

def check(tree, depth)
  return 1 if depth == 0
  1 + check(tree[0], depth - 1) + check(tree[1], depth - 1)
end

def power2(n)
  p = 1
  while n > 0
    p = p + p
    n = n - 1
  end
  p
end

def run(maxdepth)
  mindepth = 4
  stretch = maxdepth + 1
  puts "stretch tree of depth " + stretch.to_s + " check: " + check(make(stretch), stretch).to_s
  longlived = make(maxdepth)
  depth = mindepth
  while depth <= maxdepth
    iterations = power2(maxdepth - depth + mindepth)
    total = 0
    i = 0
    while i < iterations
      total = total + check(make(depth), depth)
      i = i + 1
    end
    puts iterations.to_s + " trees of depth " + depth.to_s + " check: " + total.to_s
    depth = depth + 2
  end
  puts "long lived tree of depth " + maxdepth.to_s + " check: " + check(longlived, maxdepth).to_s
end

run(13)
