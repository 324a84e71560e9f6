// sieve: a table used as an array (sieve of Eratosthenes, repeated; native reference)
#include <cstdio>
#include <vector>

static void sieve(int n, int *count_out, int *last_out)
{
    std::vector<char> flags(n + 1, 0);
    int i = 2;
    while (i <= n) {
        flags[i] = 1;
        i = i + 1;
    }
    i = 2;
    // Stopping at the square root is enough, since a composite up to n has a prime factor no
    // larger than that; for n = 500000 the last i tested is 707.
    while (i * i <= n) {
        if (flags[i] == 1) {
            // Smaller multiples of i were already cleared through their smaller prime factors, so
            // i = 5 starts at 25.
            int j = i * i;
            while (j <= n) {
                flags[j] = 0;
                j = j + i;
            }
        }
        i = i + 1;
    }
    int count = 0, last = 0;
    i = 2;
    while (i <= n) {
        if (flags[i] == 1) {
            count = count + 1;
            last = i;
        }
        i = i + 1;
    }
    *count_out = count;
    *last_out = last;
}

int main()
{
    int count = 0, last = 0;
    for (int k = 0; k < 3; k++)
        sieve(500000, &count, &last);
    std::printf("primes = %d\n", count);
    std::printf("largest = %d\n", last);
    return 0;
}
