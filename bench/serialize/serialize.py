# serialize: a tree of records written out as text and read back by a
# general reader, which checks the round trip. A record is
# {id=N,name="S",tags={"S",...},kids={RECORD,...}}; the writer knows that
# shape, the reader only the syntax: "{" items "}", where an item is a field
# name=value or a list element, and a value a table, a string or a number.
# A table read with fields becomes a dict, any other a list.
SYLLABLES = ["ka", "lo", "mi", "nu", "pe", "ra", "si", "to",
             "ve", "xa", "yo", "zu", "be", "do", "fi", "gu"]
TAGS = ["red", "green", "blue", "old", "new", "big", "small", "odd"]

# x = x * 171 mod 30269
seed = 1

def draw(n):
    global seed
    seed = (seed * 171) % 30269
    return seed % n

last_id = 1

def make(depth):
    global last_id
    node = {"id": last_id, "name": SYLLABLES[draw(16)] + SYLLABLES[draw(16)]}
    last_id = last_id + 1
    tags = []
    n = draw(4)
    i = 1
    while i <= n:
        tags.append(TAGS[draw(8)])
        i = i + 1
    node["tags"] = tags
    kids = []
    if depth > 0:
        n = draw(3) + 1
        i = 1
        while i <= n:
            kids.append(make(depth - 1))
            i = i + 1
    node["kids"] = kids
    return node

def serialize(node):
    # the writer: the text of one record
    s = "{id=" + str(node["id"]) + ",name=\"" + node["name"] + "\",tags={"
    tags = node["tags"]
    i = 0
    while i < len(tags):
        if i > 0:
            s = s + ","
        s = s + "\"" + tags[i] + "\""
        i = i + 1
    s = s + "},kids={"
    kids = node["kids"]
    i = 0
    while i < len(kids):
        if i > 0:
            s = s + ","
        s = s + serialize(kids[i])
        i = i + 1
    return s + "}}"

# the reader: text and pos are globals; pos is the next byte to read
text = ""
pos = 0

def read_value():
    global pos
    c = ord(text[pos])
    if c == 123:
        return read_table()
    if c == 34:
        e = text.find("\"", pos + 1)
        s = text[pos + 1:e]
        pos = e + 1
        return s
    v = 0
    while c >= 48 and c <= 57:
        v = v * 10 + c - 48
        pos = pos + 1
        c = ord(text[pos])
    return v

def read_table():
    # at "{": the name=value items are fields, the others list elements
    global pos
    pos = pos + 1
    c = ord(text[pos])
    if c >= 97 and c <= 122:
        t = {}
    else:
        t = []
    while c != 125:
        if c >= 97 and c <= 122:
            e = text.find("=", pos)
            key = text[pos:e]
            pos = e + 1
            t[key] = read_value()
        else:
            t.append(read_value())
        c = ord(text[pos])
        if c == 44:
            pos = pos + 1
            c = ord(text[pos])
    pos = pos + 1
    return t

def parse(s):
    global text, pos
    text = s
    pos = 0
    return read_table()

nodes = 0
ids = 0
letters = 0

def walk(node):
    # a walk of what was read: records, the sum of their ids, and the
    # letters of their names and tags
    global nodes, ids, letters
    nodes = nodes + 1
    ids = ids + node["id"]
    if ids >= 1000000:
        ids = ids - 1000000
    letters = letters + len(node["name"])
    tags = node["tags"]
    i = 0
    while i < len(tags):
        letters = letters + len(tags[i])
        i = i + 1
    kids = node["kids"]
    i = 0
    while i < len(kids):
        walk(kids[i])
        i = i + 1

def main(depth, rounds):
    tree = make(depth)
    same = 0
    k = 0
    while k < rounds:
        s = serialize(tree)
        copy = parse(s)
        if serialize(copy) == s:
            same = same + 1
        walk(copy)
        tree = copy
        k = k + 1
    print("length = " + str(len(serialize(tree))))
    print("round trips = " + str(same))
    print("nodes = " + str(nodes))
    print("ids = " + str(ids))
    print("letters = " + str(letters))

main(10, 80)
