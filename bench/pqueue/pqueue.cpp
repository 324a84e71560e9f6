// pqueue: a binary heap of numbers in an array (items at 1 to n, the size
// kept by the caller), run as an event queue: the earliest time is popped and
// a later one pushed in its place, then the queue is drained. Every pop is
// checked to come in order (native reference).
#include <cstdio>
#include <vector>

// x = x * 171 mod 30269
static int seed = 1;

static int draw(int n)
{
    seed = (seed * 171) % 30269;
    return seed % n;
}

// adds v to the heap of n items; returns the new size
static int push(std::vector<int> &h, int n, int v)
{
    n = n + 1;
    int i = n;
    int parent = i / 2;
    while (i > 1 && h[parent] > v) {
        h[i] = h[parent];
        i = parent;
        parent = i / 2;
    }
    h[i] = v;
    return n;
}

// removes the smallest item of the heap of n items and returns it; the
// caller's size goes down by one
static int pop(std::vector<int> &h, int n)
{
    int top = h[1];
    int v = h[n];
    n = n - 1;
    int i = 1;
    int child = 2;
    while (child <= n) {
        if (child < n && h[child + 1] < h[child])
            child = child + 1;
        if (h[child] < v) {
            h[i] = h[child];
            i = child;
            child = i + i;
        } else {
            child = n + 1;
        }
    }
    h[i] = v;
    return top;
}

int main()
{
    const int size = 20000, steps = 500000;
    std::vector<int> h(size + 1, 0);
    int n = 0;
    for (int i = 0; i < size; i++)
        n = push(h, n, draw(30000));
    int last = 0, late = 0, total = 0, pops = 0;
    for (int i = 0; i < steps; i++) {
        int t = pop(h, n);
        n = n - 1;
        if (t < last)
            late = late + 1;
        last = t;
        total = total + t;
        if (total >= 1000000)
            total = total - 1000000;
        pops = pops + 1;
        n = push(h, n, t + draw(1000) + 1);
    }
    int clock = last;
    while (n > 0) {
        int t = pop(h, n);
        n = n - 1;
        if (t < last)
            late = late + 1;
        last = t;
        total = total + t;
        if (total >= 1000000)
            total = total - 1000000;
        pops = pops + 1;
    }
    std::printf("clock = %d\n", clock);
    std::printf("pops = %d\n", pops);
    std::printf("out of order = %d\n", late);
    std::printf("last = %d\n", last);
    std::printf("total = %d\n", total);
    return 0;
}
