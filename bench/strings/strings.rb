# strings: concatenation, substrings, plain search and substitution
# (substitution with a string pattern and a block, which mruby has as well)
def build(n)
  s = ""
  i = 0
  while i < n
    s = s + "item" + i.to_s + ";"
    i = i + 1
  end
  s
end

# plain search for every occurrence, each search starting one past the last hit
def count_found(s, word)
  c = 0
  p = s.index(word)
  while p
    c = c + 1
    p = s.index(word, p + 1)
  end
  c
end

# split at ";" with search + substring, summing the field lengths
def field_lengths(s)
  total = 0
  start = 0
  p = s.index(";", start)
  while p
    field = s[start, p - start]
    total = total + field.length
    start = p + 1
    p = s.index(";", start)
  end
  total
end

def run(rounds)
  found = 0
  fields = 0
  replaced = 0
  length = 0
  k = 0
  while k < rounds
    s = build(300)
    found = found + count_found(s, "m1")
    fields = fields + field_lengths(s)
    n = 0
    t = s.gsub("item") { n = n + 1; "#" }
    replaced = replaced + n
    length = length + t.length
    k = k + 1
  end
  [found, fields, replaced, length]
end

found, fields, replaced, length = run(1000)
puts "found = " + found.to_s
puts "fields = " + fields.to_s
puts "replaced = " + replaced.to_s
puts "length = " + length.to_s
