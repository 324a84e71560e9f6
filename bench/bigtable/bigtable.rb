# bigtable: a hash of 500000 entries built, read back and dropped, five
# times over. The keys are spread over a million (k = k + 7919 mod 1000003).
# Only one hash is live at a time: peak memory shows whether the dropped ones
# are reclaimed in time.

# n entries from the key start on: the i-th key holds i
def build(n, start)
  t = {}
  key = start
  i = 1
  while i <= n
    t[key] = i
    key = key + 7919
    key = key - 1000003 if key >= 1000003
    i = i + 1
  end
  t
end

# reads the entries back in the same order: the number that do not hold what
# was stored, and the sum of them all, kept below 1000000
def check(t, n, start)
  wrong = 0
  sum = 0
  key = start
  i = 1
  while i <= n
    v = t[key]
    wrong = wrong + 1 if v != i
    sum = sum + v
    sum = sum - 1000000 if sum >= 1000000
    key = key + 7919
    key = key - 1000003 if key >= 1000003
    i = i + 1
  end
  [wrong, sum]
end

def main(n, rounds)
  wrong = 0
  total = 0
  r = 1
  while r <= rounds
    t = build(n, r * 1000)
    w, sum = check(t, n, r * 1000)
    wrong = wrong + w
    total = total + sum
    t = nil
    r = r + 1
  end
  puts "entries = " + (n * rounds).to_s
  puts "wrong = " + wrong.to_s
  puts "total = " + total.to_s
end

main(500000, 5)
