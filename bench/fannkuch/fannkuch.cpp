// fannkuch: fannkuch-redux, counting pancake flips over all permutations (native reference)
#include <cstdio>

// Visits every ordering of 0 to n - 1 once by counted prefix rotations, flips a copy of each, and
// returns results through the two pointers. n must be 1 to 32, the size of the arrays.
static void fannkuch(int n, int *checksum_out, int *maxflips_out)
{
    int perm1[32], perm[32], count[32];
    for (int i = 0; i < n; i++) {
        perm1[i] = i;
        perm[i] = 0;
        count[i] = 0;
    }
    int maxflips = 0, checksum = 0, sign = 1;
    int r = n;
    bool done = false;
    while (!done) {
        // Refills the counters below r: count[i] holds how many rotations of the first i + 1
        // elements remain before position i + 1 must move.
        while (r != 1) {
            count[r - 1] = r;
            r = r - 1;
        }
        // Flipping destroys its input, and the rotations below need perm1 intact.
        for (int i = 0; i < n; i++)
            perm[i] = perm1[i];
        int flips = 0;
        int k = perm[0];
        // Each flip reverses elements 0 to k, putting k in its own place: 2 0 1 becomes 1 0 2,
        // then 0 1 2, two flips.
        while (k != 0) {
            int i = 0, j = k;
            while (i < j) {
                int t = perm[i];
                perm[i] = perm[j];
                perm[j] = t;
                i = i + 1;
                j = j - 1;
            }
            flips = flips + 1;
            k = perm[0];
        }
        if (flips > maxflips)
            maxflips = flips;
        checksum = checksum + sign * flips;
        sign = -sign;
        // next permutation: rotate the first r + 1 elements until a counter is left
        bool more = true;
        while (more) {
            // Every counter has run out, so all permutations are done.
            if (r == n) {
                done = true;
                more = false;
            } else {
                int perm0 = perm1[0];
                for (int i = 0; i < r; i++)
                    perm1[i] = perm1[i + 1];
                perm1[r] = perm0;
                count[r] = count[r] - 1;
                if (count[r] > 0)
                    more = false;
                else
                    r = r + 1;
            }
        }
    }
    *checksum_out = checksum;
    *maxflips_out = maxflips;
}

int main()
{
    int checksum = 0, maxflips = 0;
    fannkuch(9, &checksum, &maxflips);
    std::printf("%d\n", checksum);
    std::printf("Pfannkuchen(9) = %d\n", maxflips);
    return 0;
}
