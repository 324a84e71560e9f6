# bstree: unbalanced binary search trees of small objects (a key and two
# children, nil when absent). Each round inserts keys, looks them up (found
# and not found), walks the tree in order, and drops it.
class Node
  attr_accessor :key, :left, :right

  def initialize(key)
    @key = key
    @left = nil
    @right = nil
  end
end

# two generators, x = x * 171 mod 30269 and y = y * 172 mod 30307; a key is
# x * 500 + y mod 500
$seedx = 1
$seedy = 2

def draw_key
  $seedx = ($seedx * 171) % 30269
  $seedy = ($seedy * 172) % 30307
  $seedx * 500 + $seedy % 500
end

# adds key below root unless it is there; true when it was added
def insert(root, key)
  node = root
  while node
    k = node.key
    if key < k
      child = node.left
      unless child
        node.left = Node.new(key)
        return true
      end
      node = child
    elsif key > k
      child = node.right
      unless child
        node.right = Node.new(key)
        return true
      end
      node = child
    else
      return false
    end
  end
end

def find(root, key)
  node = root
  while node
    k = node.key
    return true if key == k
    if key < k
      node = node.left
    else
      node = node.right
    end
  end
  false
end

$nodes = 0
$depths = 0
$deepest = 0
$disorder = 0
$last = 0

# in order: nodes, the sum of their depths, the greatest depth, and keys that
# come out of order
def walk(node, depth)
  walk(node.left, depth + 1) if node.left
  $disorder = $disorder + 1 if node.key < $last
  $last = node.key
  $nodes = $nodes + 1
  $depths = $depths + depth
  $depths = $depths - 1000000 if $depths >= 1000000
  $deepest = depth if depth > $deepest
  walk(node.right, depth + 1) if node.right
end

def main(size, rounds)
  added = 0
  found = 0
  r = 0
  while r < rounds
    startx = $seedx
    starty = $seedy
    root = Node.new(draw_key)
    i = 1
    while i < size
      added = added + 1 if insert(root, draw_key)
      i = i + 1
    end
    # the same keys again, all found, then as many new ones, mostly not
    $seedx = startx
    $seedy = starty
    i = 0
    while i < size + size
      found = found + 1 if find(root, draw_key)
      i = i + 1
    end
    $last = 0
    walk(root, 0)
    r = r + 1
  end
  puts "added = " + added.to_s
  puts "found = " + found.to_s
  puts "nodes = " + $nodes.to_s
  puts "depths = " + $depths.to_s
  puts "deepest = " + $deepest.to_s
  puts "out of order = " + $disorder.to_s
end

main(20000, 13)
