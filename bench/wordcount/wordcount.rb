# wordcount: the words of a generated text counted line by line: each line
# split at spaces with a plain search (index) and substrings, a trailing
# comma or full stop cut off, the word lowered and counted in a hash; then
# the ten most frequent words, ties in byte order. The text is counted four
# times over, as four files of the same text would be.
SYLLABLES = ["ka", "lo", "mi", "nu", "pe", "ra", "si", "to", "ve", "xa",
             "yo", "zu", "be", "do", "fi", "gu", "ha", "je", "ko", "li",
             "ma", "ne", "po", "qu", "re"]

# 600 words of two or three syllables, all different
def vocabulary
  words = Array.new(600)
  i = 0
  while i < 600
    w = SYLLABLES[i % 25] + SYLLABLES[i / 25]
    w = w + SYLLABLES[(i * 3) % 25] if i % 7 == 3
    words[i] = w
    i = i + 1
  end
  words
end

# n lines of 5 to 13 words from two generators (products below 2^24); a
# word's place in the vocabulary is the product of two draws divided by 600,
# so the first words are the most frequent. Lines start with a capital and
# end with a full stop; some words take a comma, some gaps are two spaces
# wide.
def text(n)
  words = vocabulary
  lines = Array.new(n)
  x = 1
  y = 2
  k = 0
  while k < n
    x = (x * 171) % 30269
    count = 5 + x % 9
    line = ""
    i = 0
    while i < count
      x = (x * 171) % 30269
      y = (y * 172) % 30307
      w = words[(x % 600) * (y % 600) / 600]
      if i == 0
        line = w[0, 1].upcase + w[1, w.length - 1]
      else
        line = line + " " if x % 13 == 0
        line = line + " " + w
      end
      if i == count - 1
        line = line + "."
      elsif y % 11 == 0
        line = line + ","
      end
      i = i + 1
    end
    lines[k] = line
    k = k + 1
  end
  lines
end

# returns the counts, the words in the order they first came and the number
# of words read
def count_words(lines, n)
  counts = {}
  order = []
  total = 0
  k = 0
  while k < n
    line = lines[k]
    length = line.length
    pos = 0
    while pos < length
      stop = line.index(" ", pos)
      stop = length if stop.nil?
      if stop > pos
        w = line[pos, stop - pos]
        size = w.length
        last = w[size - 1, 1]
        w = w[0, size - 1] if last == "," || last == "."
        w = w.downcase
        c = counts[w]
        if c.nil?
          counts[w] = 1
          order.push(w)
        else
          counts[w] = c + 1
        end
        total = total + 1
      end
      pos = stop + 1
    end
    k = k + 1
  end
  [counts, order, total]
end

# the ten most frequent words, each found by a scan of the words in the
# order they first came
def report(counts, order, total, n)
  puts "lines = " + n.to_s
  puts "words in all passes = " + total.to_s
  puts "distinct = " + order.length.to_s
  taken = {}
  rank = 1
  while rank <= 10
    best = nil
    bestcount = 0
    i = 0
    while i < order.length
      w = order[i]
      c = counts[w]
      if !taken[w] && (c > bestcount || (c == bestcount && w < best))
        best = w
        bestcount = c
      end
      i = i + 1
    end
    taken[best] = true
    puts rank.to_s + ". " + best + " " + bestcount.to_s
    rank = rank + 1
  end
end

def main(n, passes)
  lines = text(n)
  counts = nil
  order = nil
  words = 0
  p = 0
  while p < passes
    counts, order, total = count_words(lines, n)
    words = words + total
    p = p + 1
  end
  puts "passes = " + passes.to_s
  report(counts, order, words, n)
end

main(50000, 4)
