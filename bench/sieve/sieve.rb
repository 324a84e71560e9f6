# sieve: a table used as an array (sieve of Eratosthenes, repeated)
def sieve(n)
  flags = Array.new(n + 1, 0)
  i = 2
  while i <= n
    flags[i] = 1
    i = i + 1
  end
  i = 2
  while i * i <= n
    if flags[i] == 1
      j = i * i
      while j <= n
        flags[j] = 0
        j = j + i
      end
    end
    i = i + 1
  end
  count = 0
  last = 0
  i = 2
  while i <= n
    if flags[i] == 1
      count = count + 1
      last = i
    end
    i = i + 1
  end
  [count, last]
end

count = 0
last = 0
k = 0
while k < 3
  count, last = sieve(500000)
  k = k + 1
end
puts "primes = " + count.to_s
puts "largest = " + last.to_s
