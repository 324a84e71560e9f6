# bstree: unbalanced binary search trees of small objects (a key and two
# children, None when absent). Each round inserts keys, looks them up (found
# and not found), walks the tree in order, and drops it.

class Node:
    def __init__(self, key):
        self.key = key
        self.left = None
        self.right = None

# two generators, x = x * 171 mod 30269 and y = y * 172 mod 30307; a key is
# x * 500 + y mod 500
seedx = 1
seedy = 2

def draw_key():
    global seedx, seedy
    seedx = (seedx * 171) % 30269
    seedy = (seedy * 172) % 30307
    return seedx * 500 + seedy % 500

def insert(root, key):
    # adds key below root unless it is there; True when it was added
    node = root
    while node:
        k = node.key
        if key < k:
            child = node.left
            if not child:
                node.left = Node(key)
                return True
            node = child
        elif key > k:
            child = node.right
            if not child:
                node.right = Node(key)
                return True
            node = child
        else:
            return False

def find(root, key):
    node = root
    while node:
        k = node.key
        if key == k:
            return True
        if key < k:
            node = node.left
        else:
            node = node.right
    return False

nodes = 0
depths = 0
deepest = 0
disorder = 0
last = 0

def walk(node, depth):
    # in order: nodes, the sum of their depths, the greatest depth, and keys
    # that come out of order
    global nodes, depths, deepest, disorder, last
    if node.left:
        walk(node.left, depth + 1)
    if node.key < last:
        disorder = disorder + 1
    last = node.key
    nodes = nodes + 1
    depths = depths + depth
    if depths >= 1000000:
        depths = depths - 1000000
    if depth > deepest:
        deepest = depth
    if node.right:
        walk(node.right, depth + 1)

def main(size, rounds):
    global seedx, seedy, last
    added = 0
    found = 0
    r = 0
    while r < rounds:
        startx, starty = seedx, seedy
        root = Node(draw_key())
        i = 1
        while i < size:
            if insert(root, draw_key()):
                added = added + 1
            i = i + 1
        # the same keys again, all found, then as many new ones, mostly not
        seedx, seedy = startx, starty
        i = 0
        while i < size + size:
            if find(root, draw_key()):
                found = found + 1
            i = i + 1
        last = 0
        walk(root, 0)
        r = r + 1
    print("added = " + str(added))
    print("found = " + str(found))
    print("nodes = " + str(nodes))
    print("depths = " + str(depths))
    print("deepest = " + str(deepest))
    print("out of order = " + str(disorder))

main(20000, 13)
