# join: text built from many small strings with + in loops: lines of words,
# each joined to the one before, and documents of numbered lines, each line
# joined to the growing document by a chain of +
WORDS = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel",
         "india", "juliet", "kilo", "lima", "mike", "november", "oscar", "papa",
         "quebec", "romeo", "sierra", "tango", "uniform", "victor", "whiskey", "xray",
         "yankee", "zulu", "one", "two", "three", "four", "five", "six"]

# count words, from the w-th of the list on in steps of 5 (wrapping round)
def line(w, count)
  s = WORDS[w - 1]
  i = 1
  while i < count
    w = w + 5
    w = w - 32 if w > 32
    s = s + " " + WORDS[w - 1]
    i = i + 1
  end
  s + "."
end

# lines numbered lines, the first starting at the w-th word
def document(lines, w)
  doc = ""
  count = 4
  k = 1
  while k <= lines
    doc = doc + k.to_s + ": " + line(w, count) + "\n"
    w = w + 3
    w = w - 32 if w > 32
    count = count + 1
    count = 4 if count > 12
    k = k + 1
  end
  doc
end

def main(lines, rounds)
  total = 0
  doc = ""
  w = 1
  k = 0
  while k < rounds
    doc = document(lines, w)
    total = total + doc.length
    total = total - 1000000 if total >= 1000000
    w = w + 1
    w = 1 if w > 32
    k = k + 1
  end
  puts "length = " + doc.length.to_s
  puts "total = " + total.to_s
  puts "start = " + doc[0, 40]
  puts "end = " + doc[doc.length - 41, 40]
end

main(300, 2000)
