// bigtable: a hash table of 500000 entries built, read back and dropped,
// five times over (native reference). The keys are spread over a million
// (k = k + 7919 mod 1000003). Only one table is live at a time.
#include <cstdio>
#include <unordered_map>

// n entries from the key start on: the i-th key holds i
static std::unordered_map<int, int> *build(int n, int start)
{
    auto *t = new std::unordered_map<int, int>;
    int key = start;
    for (int i = 1; i <= n; i++) {
        (*t)[key] = i;
        key = key + 7919;
        if (key >= 1000003)
            key = key - 1000003;
    }
    return t;
}

// reads the entries back in the same order: the number that do not hold what
// was stored, and the sum of them all, kept below 1000000
static void check(const std::unordered_map<int, int> &t, int n, int start, int *wrong, int *sum)
{
    *wrong = 0;
    *sum = 0;
    int key = start;
    for (int i = 1; i <= n; i++) {
        int v = t.at(key);
        if (v != i)
            *wrong = *wrong + 1;
        *sum = *sum + v;
        if (*sum >= 1000000)
            *sum = *sum - 1000000;
        key = key + 7919;
        if (key >= 1000003)
            key = key - 1000003;
    }
}

int main()
{
    const int n = 500000, rounds = 5;
    int wrong = 0, total = 0;
    for (int r = 1; r <= rounds; r++) {
        std::unordered_map<int, int> *t = build(n, r * 1000);
        int w, sum;
        check(*t, n, r * 1000, &w, &sum);
        wrong = wrong + w;
        total = total + sum;
        delete t;
    }
    std::printf("entries = %d\n", n * rounds);
    std::printf("wrong = %d\n", wrong);
    std::printf("total = %d\n", total);
    return 0;
}
