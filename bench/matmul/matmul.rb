# matmul: repeated products of square matrices stored as arrays of rows
# (arrays of arrays), with the classic three nested loops. Entries are small
# whole numbers and each product is brought back below 10 with a remainder.
# Rows and columns are numbered from 1, as the Kel version's table keys: the
# arrays have an unused item 0.

# x = x * 171 mod 30269
$seed = 1

def draw(n)
  $seed = ($seed * 171) % 30269
  $seed % n
end

def random_matrix(n)
  m = Array.new(n + 1)
  i = 1
  while i <= n
    row = Array.new(n + 1, 0)
    j = 1
    while j <= n
      row[j] = draw(10)
      j = j + 1
    end
    m[i] = row
    i = i + 1
  end
  m
end

def multiply(a, b, n)
  c = Array.new(n + 1)
  i = 1
  while i <= n
    ai = a[i]
    ci = Array.new(n + 1, 0)
    j = 1
    while j <= n
      s = 0
      k = 1
      while k <= n
        s = s + ai[k] * b[k][j]
        k = k + 1
      end
      ci[j] = s
      j = j + 1
    end
    c[i] = ci
    i = i + 1
  end
  c
end

# every entry replaced by its remainder modulo 10; returns the sum of the
# entries before the reduction, kept below 1000000
def reduce(m, n)
  sum = 0
  i = 1
  while i <= n
    row = m[i]
    j = 1
    while j <= n
      sum = sum + row[j]
      sum = sum - 1000000 if sum >= 1000000
      row[j] = row[j] % 10
      j = j + 1
    end
    i = i + 1
  end
  sum
end

def main(n, rounds)
  a = random_matrix(n)
  b = random_matrix(n)
  k = 1
  while k <= rounds
    a = multiply(a, b, n)
    puts "product " + k.to_s + ": sum = " + reduce(a, n).to_s + ", corner = " +
         a[1][1].to_s + " " + a[n][n].to_s
    k = k + 1
  end
  trace = 0
  i = 1
  while i <= n
    trace = trace + a[i][i]
    i = i + 1
  end
  puts "trace = " + trace.to_s
end

main(100, 14)
