# bintrees: allocation and collection of many small tables (binary-trees);
# an inner node holds its two children, a leaf is an empty table, and the
# walk passes the depth down so that no missing child is ever read

def make(depth):
    if depth == 0:
        return []
    return [make(depth - 1), make(depth - 1)]

def check(tree, depth):
    if depth == 0:
        return 1
    return 1 + check(tree[0], depth - 1) + check(tree[1], depth - 1)

def power2(n):
    p = 1
    while n > 0:
        p = p + p
        n = n - 1
    return p

def run(maxdepth):
    mindepth = 4
    stretch = maxdepth + 1
    print("stretch tree of depth " + str(stretch) + " check: " + str(check(make(stretch), stretch)))
    longlived = make(maxdepth)
    depth = mindepth
    while depth <= maxdepth:
        iterations = power2(maxdepth - depth + mindepth)
        total = 0
        i = 0
        while i < iterations:
            total = total + check(make(depth), depth)
            i = i + 1
        print(str(iterations) + " trees of depth " + str(depth) + " check: " + str(total))
        depth = depth + 2
    print("long lived tree of depth " + str(maxdepth) + " check: " + str(check(longlived, maxdepth)))

run(13)
