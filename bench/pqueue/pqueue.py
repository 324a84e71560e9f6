# pqueue: a binary heap of numbers in a list used as an array (items at 1 to
# n, the size kept by the caller), run as an event queue: the earliest time
# is popped and a later one pushed in its place, then the queue is drained.
# Every pop is checked to come in order.

# x = x * 171 mod 30269
seed = 1

def draw(n):
    global seed
    seed = (seed * 171) % 30269
    return seed % n

def push(h, n, v):
    # adds v to the heap of n items; returns the new size
    n = n + 1
    i = n
    parent = i // 2
    while i > 1 and h[parent] > v:
        h[i] = h[parent]
        i = parent
        parent = i // 2
    h[i] = v
    return n

def pop(h, n):
    # removes the smallest item of the heap of n items and returns it; the
    # caller's size goes down by one
    top = h[1]
    v = h[n]
    n = n - 1
    i = 1
    child = 2
    while child <= n:
        if child < n and h[child + 1] < h[child]:
            child = child + 1
        if h[child] < v:
            h[i] = h[child]
            i = child
            child = i + i
        else:
            child = n + 1
    h[i] = v
    return top

def main(size, steps):
    h = [0] * (size + 1)
    n = 0
    i = 0
    while i < size:
        n = push(h, n, draw(30000))
        i = i + 1
    last = 0
    late = 0
    total = 0
    pops = 0
    i = 0
    while i < steps:
        t = pop(h, n)
        n = n - 1
        if t < last:
            late = late + 1
        last = t
        total = total + t
        if total >= 1000000:
            total = total - 1000000
        pops = pops + 1
        n = push(h, n, t + draw(1000) + 1)
        i = i + 1
    clock = last
    while n > 0:
        t = pop(h, n)
        n = n - 1
        if t < last:
            late = late + 1
        last = t
        total = total + t
        if total >= 1000000:
            total = total - 1000000
        pops = pops + 1
    print("clock = " + str(clock))
    print("pops = " + str(pops))
    print("out of order = " + str(late))
    print("last = " + str(last))
    print("total = " + str(total))

main(20000, 500000)
