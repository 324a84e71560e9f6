// matmul: repeated products of square matrices stored as vectors of rows,
// with the classic three nested loops (native reference). Entries are small
// whole numbers and each product is brought back below 10 with a remainder.
// Rows and columns are numbered from 1, as the Kel version's table keys: the
// vectors have an unused item 0.
#include <cstdio>
#include <vector>

typedef std::vector<std::vector<int>> Matrix;

// x = x * 171 mod 30269
static int seed = 1;

static int draw(int n)
{
    seed = (seed * 171) % 30269;
    return seed % n;
}

static Matrix random_matrix(int n)
{
    Matrix m(n + 1, std::vector<int>(n + 1, 0));
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= n; j++)
            m[i][j] = draw(10);
    return m;
}

static Matrix multiply(const Matrix &a, const Matrix &b, int n)
{
    Matrix c(n + 1);
    for (int i = 1; i <= n; i++) {
        const std::vector<int> &ai = a[i];
        std::vector<int> ci(n + 1, 0);
        for (int j = 1; j <= n; j++) {
            int s = 0;
            for (int k = 1; k <= n; k++)
                s = s + ai[k] * b[k][j];
            ci[j] = s;
        }
        c[i] = ci;
    }
    return c;
}

// every entry replaced by its remainder modulo 10; returns the sum of the
// entries before the reduction, kept below 1000000
static int reduce(Matrix &m, int n)
{
    int sum = 0;
    for (int i = 1; i <= n; i++) {
        std::vector<int> &row = m[i];
        for (int j = 1; j <= n; j++) {
            sum = sum + row[j];
            if (sum >= 1000000)
                sum = sum - 1000000;
            row[j] = row[j] % 10;
        }
    }
    return sum;
}

int main()
{
    const int n = 100, rounds = 14;
    Matrix a = random_matrix(n);
    Matrix b = random_matrix(n);
    for (int k = 1; k <= rounds; k++) {
        a = multiply(a, b, n);
        int sum = reduce(a, n);
        std::printf("product %d: sum = %d, corner = %d %d\n", k, sum, a[1][1], a[n][n]);
    }
    int trace = 0;
    for (int i = 1; i <= n; i++)
        trace = trace + a[i][i];
    std::printf("trace = %d\n", trace);
    return 0;
}
