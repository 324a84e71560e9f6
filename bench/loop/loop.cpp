// loop: integer-valued arithmetic and comparisons in nested while loops (native reference)
#include <cstdio>

int main()
{
    // the size comes through a volatile so the compiler cannot fold the whole loop
    volatile int size = 1600;
    int r = size;
    int rr = r * r;
    int inside = 0, edge = 0;
    int i = 0;
    while (i < r) {
        int j = 0;
        while (j < r) {
            int d = i * i + j * j;
            if (d < rr) {
                inside = inside + 1;
            } else {
                edge = edge + i * 3 - j;
                if (edge >= 1000000)
                    edge = edge - 1000000;
                else if (edge < 0)
                    edge = edge + 1000000;
            }
            j = j + 1;
        }
        i = i + 1;
    }
    std::printf("inside = %d\n", inside);
    std::printf("edge = %d\n", edge);
    return 0;
}
