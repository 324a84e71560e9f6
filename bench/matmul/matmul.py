# matmul: repeated products of square matrices stored as lists of rows
# (lists of lists), with the classic three nested loops. Entries are small
# whole numbers and each product is brought back below 10 with a remainder.
# Rows and columns are numbered from 1, as the Kel version's table keys: the
# lists have an unused item 0.

# x = x * 171 mod 30269
seed = 1

def draw(n):
    global seed
    seed = (seed * 171) % 30269
    return seed % n

def random_matrix(n):
    m = [None] * (n + 1)
    i = 1
    while i <= n:
        row = [0] * (n + 1)
        j = 1
        while j <= n:
            row[j] = draw(10)
            j = j + 1
        m[i] = row
        i = i + 1
    return m

def multiply(a, b, n):
    c = [None] * (n + 1)
    i = 1
    while i <= n:
        ai = a[i]
        ci = [0] * (n + 1)
        j = 1
        while j <= n:
            s = 0
            k = 1
            while k <= n:
                s = s + ai[k] * b[k][j]
                k = k + 1
            ci[j] = s
            j = j + 1
        c[i] = ci
        i = i + 1
    return c

def reduce(m, n):
    # every entry replaced by its remainder modulo 10; returns the sum of the
    # entries before the reduction, kept below 1000000
    total = 0
    i = 1
    while i <= n:
        row = m[i]
        j = 1
        while j <= n:
            total = total + row[j]
            if total >= 1000000:
                total = total - 1000000
            row[j] = row[j] % 10
            j = j + 1
        i = i + 1
    return total

def main(n, rounds):
    a = random_matrix(n)
    b = random_matrix(n)
    k = 1
    while k <= rounds:
        a = multiply(a, b, n)
        print("product " + str(k) + ": sum = " + str(reduce(a, n)) + ", corner = " +
              str(a[1][1]) + " " + str(a[n][n]))
        k = k + 1
    trace = 0
    i = 1
    while i <= n:
        trace = trace + a[i][i]
        i = i + 1
    print("trace = " + str(trace))

main(100, 14)
