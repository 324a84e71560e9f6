# fib: recursive calls
def fib(n)
  return n if n < 2
  fib(n - 1) + fib(n - 2)
end

puts "fib(32) = " + fib(32).to_s
