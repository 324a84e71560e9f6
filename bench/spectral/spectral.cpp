// spectral: the spectral norm of an infinite matrix with entries
// a(i, j) = 1 / ((i + j) (i + j + 1) / 2 + i + 1), cut to n x n, by the
// power method: float arithmetic in loops with a call per entry, through a
// function pointer (native reference). Built with -DREAL=float it shows how
// far a single-precision run drifts: five decimals of the norm still agree.
#include <cmath>
#include <cstdio>
#include <vector>

#ifndef REAL
#define REAL double
#endif
typedef REAL real;

static real a(int i, int j)
{
    int ij = i + j;
    return real(1) / real(ij * (ij + 1) / 2 + i + 1);
}

// the entries of A transposed: a(j, i)
static real at(int i, int j)
{
    int ij = i + j;
    return real(1) / real(ij * (ij + 1) / 2 + j + 1);
}

// out = M v, where entry(i, j) gives the entries of M
static void multiply(real (*entry)(int, int), const std::vector<real> &v, std::vector<real> &out, int n)
{
    for (int i = 0; i < n; i++) {
        real sum = 0;
        for (int j = 0; j < n; j++)
            sum = sum + entry(i, j) * v[j];
        out[i] = sum;
    }
}

// out = A' A v
static void multiply_both(const std::vector<real> &v, std::vector<real> &out, std::vector<real> &tmp, int n)
{
    multiply(a, v, tmp, n);
    multiply(at, tmp, out, n);
}

static real norm(int n)
{
    std::vector<real> u(n, 1), v(n, 0), tmp(n, 0);
    for (int k = 0; k < 10; k++) {
        multiply_both(u, v, tmp, n);
        multiply_both(v, u, tmp, n);
    }
    real vbv = 0, vv = 0;
    for (int i = 0; i < n; i++) {
        vbv = vbv + u[i] * v[i];
        vv = vv + v[i] * v[i];
    }
    return std::sqrt(vbv / vv);
}

int main()
{
    std::printf("%.5f\n", (double)norm(10));
    std::printf("%.5f\n", (double)norm(100));
    std::printf("%.5f\n", (double)norm(450));
    return 0;
}
