// fib: recursive calls (native reference)
#include <cstdio>

static int fib(int n)
{
    if (n < 2)
        return n;
    return fib(n - 1) + fib(n - 2);
}

int main()
{
    std::printf("fib(32) = %d\n", fib(32));
    return 0;
}
