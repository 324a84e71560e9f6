# wordfreq: a table keyed by strings; the words come from two small
# multiplicative generators (exact in single precision: every product < 2^24)
SYLLABLES = ["ka", "lo", "mi", "nu", "pe", "ra", "si", "to",
             "ve", "xa", "yo", "zu", "be", "do", "fi", "gu",
             "ha", "je", "ko", "li", "ma", "ne", "po", "qu",
             "re", "sa", "ti", "un", "vo", "wa", "ex", "ze"]

def run(n)
  syl = SYLLABLES
  counts = {}
  distinct = 0
  x = 1
  y = 2
  i = 0
  while i < n
    x = (x * 171) % 30269
    y = (y * 172) % 30307
    word = syl[x % 32] + syl[y % 32]
    if y % 3 == 0
      word = word + syl[(x + y) % 32]
    end
    c = counts[word]
    if c.nil?
      counts[word] = 1
      distinct = distinct + 1
    else
      counts[word] = c + 1
    end
    i = i + 1
  end
  [counts, distinct]
end

def report(counts, distinct)
  # walk the possible words in a fixed order so that no language's hash order shows
  syl = SYLLABLES
  found = 0
  best = ""
  bestcount = 0
  weighted = 0
  a = 0
  while a < 32
    b = 0
    while b < 32
      w = syl[a] + syl[b]
      c = counts[w]
      unless c.nil?
        found = found + 1
        weighted = weighted + c * (a + 1)
        weighted = weighted - 1000000 if weighted >= 1000000
        if c > bestcount
          bestcount = c
          best = w
        end
      end
      b = b + 1
    end
    a = a + 1
  end
  puts "distinct words = " + distinct.to_s
  puts "two-syllable words = " + found.to_s
  puts "most frequent = " + best + " " + bestcount.to_s
  puts "weighted = " + weighted.to_s
end

counts, distinct = run(800000)
report(counts, distinct)
puts "kakaka = " + counts["kakaka"].to_s
puts "unreli = " + counts["unreli"].to_s
