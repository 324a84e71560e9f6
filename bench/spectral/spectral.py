# spectral: the spectral norm of an infinite matrix with entries
# a(i, j) = 1 / ((i + j) (i + j + 1) / 2 + i + 1), cut to n x n, by the
# power method: float arithmetic in loops with a call per entry,
# through a function value
import math


def a(i, j):
    ij = i + j
    return 1.0 / (ij * (ij + 1) // 2 + i + 1)


# the entries of A transposed: a(j, i)
def at(i, j):
    ij = i + j
    return 1.0 / (ij * (ij + 1) // 2 + j + 1)


# out = M v, where entry(i, j) gives the entries of M
def multiply(entry, v, out, n):
    i = 0
    while i < n:
        sum = 0.0
        j = 0
        while j < n:
            sum = sum + entry(i, j) * v[j]
            j = j + 1
        out[i] = sum
        i = i + 1


# out = A' A v
def multiply_both(v, out, tmp, n):
    multiply(a, v, tmp, n)
    multiply(at, tmp, out, n)


def norm(n):
    u = [1.0] * n
    v = [0.0] * n
    tmp = [0.0] * n
    k = 0
    while k < 10:
        multiply_both(u, v, tmp, n)
        multiply_both(v, u, tmp, n)
        k = k + 1
    vbv = 0.0
    vv = 0.0
    i = 0
    while i < n:
        vbv = vbv + u[i] * v[i]
        vv = vv + v[i] * v[i]
        i = i + 1
    return math.sqrt(vbv / vv)


# five decimals: that much of the norm agrees between single and double precision
print("%.5f" % norm(10))
print("%.5f" % norm(100))
print("%.5f" % norm(450))
