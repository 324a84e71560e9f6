# spectral: the spectral norm of an infinite matrix with entries
# a(i, j) = 1 / ((i + j) (i + j + 1) / 2 + i + 1), cut to n x n, by the
# power method: float arithmetic in loops with a call per entry,
# through a function value

# the entries as function values (lambdas that capture nothing), so that
# one loop multiplies by either matrix
A = lambda do |i, j|
  ij = i + j
  1.0 / (ij * (ij + 1) / 2 + i + 1)
end

# the entries of A transposed: a(j, i)
AT = lambda do |i, j|
  ij = i + j
  1.0 / (ij * (ij + 1) / 2 + j + 1)
end

# out = M v, where entry(i, j) gives the entries of M
def multiply(entry, v, out, n)
  i = 0
  while i < n
    sum = 0.0
    j = 0
    while j < n
      sum = sum + entry.call(i, j) * v[j]
      j = j + 1
    end
    out[i] = sum
    i = i + 1
  end
end

# out = A' A v
def multiply_both(v, out, tmp, n)
  multiply(A, v, tmp, n)
  multiply(AT, tmp, out, n)
end

def norm(n)
  u = Array.new(n, 1.0)
  v = Array.new(n, 0.0)
  tmp = Array.new(n, 0.0)
  k = 0
  while k < 10
    multiply_both(u, v, tmp, n)
    multiply_both(v, u, tmp, n)
    k = k + 1
  end
  vbv = 0.0
  vv = 0.0
  i = 0
  while i < n
    vbv = vbv + u[i] * v[i]
    vv = vv + v[i] * v[i]
    i = i + 1
  end
  Math.sqrt(vbv / vv)
end

# five decimals: that much of the norm agrees between single and double precision
puts format("%.5f", norm(10))
puts format("%.5f", norm(100))
puts format("%.5f", norm(450))
