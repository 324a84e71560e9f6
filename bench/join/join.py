# join: text built from many small strings with + in loops: lines of words,
# each joined to the one before, and documents of numbered lines, each line
# joined to the growing document by a chain of +
WORDS = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel",
         "india", "juliet", "kilo", "lima", "mike", "november", "oscar", "papa",
         "quebec", "romeo", "sierra", "tango", "uniform", "victor", "whiskey", "xray",
         "yankee", "zulu", "one", "two", "three", "four", "five", "six"]

def line(w, count):
    # count words, from the w-th of the list on in steps of 5 (wrapping round)
    s = WORDS[w - 1]
    i = 1
    while i < count:
        w = w + 5
        if w > 32:
            w = w - 32
        s = s + " " + WORDS[w - 1]
        i = i + 1
    return s + "."

def document(lines, w):
    # lines numbered lines, the first starting at the w-th word
    doc = ""
    count = 4
    k = 1
    while k <= lines:
        doc = doc + str(k) + ": " + line(w, count) + "\n"
        w = w + 3
        if w > 32:
            w = w - 32
        count = count + 1
        if count > 12:
            count = 4
        k = k + 1
    return doc

def main(lines, rounds):
    total = 0
    doc = ""
    w = 1
    k = 0
    while k < rounds:
        doc = document(lines, w)
        total = total + len(doc)
        if total >= 1000000:
            total = total - 1000000
        w = w + 1
        if w > 32:
            w = 1
        k = k + 1
    print("length = " + str(len(doc)))
    print("total = " + str(total))
    print("start = " + doc[0:40])
    print("end = " + doc[len(doc) - 41:len(doc) - 1])

main(300, 2000)
