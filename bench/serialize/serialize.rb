# serialize: a tree of records written out as text and read back by a
# general reader, which checks the round trip. A record is
# {id=N,name="S",tags={"S",...},kids={RECORD,...}}; the writer knows that
# shape, the reader only the syntax: "{" items "}", where an item is a field
# name=value or a list element, and a value a table, a string or a number.
# A table read with fields becomes a hash, any other an array.
SYLLABLES = ["ka", "lo", "mi", "nu", "pe", "ra", "si", "to",
             "ve", "xa", "yo", "zu", "be", "do", "fi", "gu"]
TAGS = ["red", "green", "blue", "old", "new", "big", "small", "odd"]

# x = x * 171 mod 30269
$seed = 1

def draw(n)
  $seed = ($seed * 171) % 30269
  $seed % n
end

$last_id = 1

def make(depth)
  node = {"id" => $last_id, "name" => SYLLABLES[draw(16)] + SYLLABLES[draw(16)]}
  $last_id = $last_id + 1
  tags = []
  n = draw(4)
  i = 1
  while i <= n
    tags.push(TAGS[draw(8)])
    i = i + 1
  end
  node["tags"] = tags
  kids = []
  if depth > 0
    n = draw(3) + 1
    i = 1
    while i <= n
      kids.push(make(depth - 1))
      i = i + 1
    end
  end
  node["kids"] = kids
  node
end

# the writer: the text of one record
def serialize(node)
  s = "{id=" + node["id"].to_s + ",name=\"" + node["name"] + "\",tags={"
  tags = node["tags"]
  i = 0
  while i < tags.length
    s = s + "," if i > 0
    s = s + "\"" + tags[i] + "\""
    i = i + 1
  end
  s = s + "},kids={"
  kids = node["kids"]
  i = 0
  while i < kids.length
    s = s + "," if i > 0
    s = s + serialize(kids[i])
    i = i + 1
  end
  s + "}}"
end

# the reader: $text and $pos are globals; $pos is the next byte to read
$text = ""
$pos = 0

def read_value
  c = $text.getbyte($pos)
  return read_table if c == 123
  if c == 34
    e = $text.index("\"", $pos + 1)
    s = $text[$pos + 1, e - $pos - 1]
    $pos = e + 1
    return s
  end
  v = 0
  while c >= 48 && c <= 57
    v = v * 10 + c - 48
    $pos = $pos + 1
    c = $text.getbyte($pos)
  end
  v
end

# at "{": the name=value items are fields, the others list elements
def read_table
  $pos = $pos + 1
  c = $text.getbyte($pos)
  t = (c >= 97 && c <= 122) ? {} : []
  while c != 125
    if c >= 97 && c <= 122
      e = $text.index("=", $pos)
      key = $text[$pos, e - $pos]
      $pos = e + 1
      t[key] = read_value
    else
      t.push(read_value)
    end
    c = $text.getbyte($pos)
    if c == 44
      $pos = $pos + 1
      c = $text.getbyte($pos)
    end
  end
  $pos = $pos + 1
  t
end

def parse(s)
  $text = s
  $pos = 0
  read_table
end

$nodes = 0
$ids = 0
$letters = 0

# a walk of what was read: records, the sum of their ids, and the letters of
# their names and tags
def walk(node)
  $nodes = $nodes + 1
  $ids = $ids + node["id"]
  $ids = $ids - 1000000 if $ids >= 1000000
  $letters = $letters + node["name"].length
  tags = node["tags"]
  i = 0
  while i < tags.length
    $letters = $letters + tags[i].length
    i = i + 1
  end
  kids = node["kids"]
  i = 0
  while i < kids.length
    walk(kids[i])
    i = i + 1
  end
end

def main(depth, rounds)
  tree = make(depth)
  same = 0
  k = 0
  while k < rounds
    s = serialize(tree)
    copy = parse(s)
    same = same + 1 if serialize(copy) == s
    walk(copy)
    tree = copy
    k = k + 1
  end
  puts "length = " + serialize(tree).length.to_s
  puts "round trips = " + same.to_s
  puts "nodes = " + $nodes.to_s
  puts "ids = " + $ids.to_s
  puts "letters = " + $letters.to_s
end

main(10, 80)
