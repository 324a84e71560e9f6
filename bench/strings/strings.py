# strings: concatenation, substrings, plain search and substitution
import re

def build(n):
    s = ""
    i = 0
    while i < n:
        s = s + "item" + str(i) + ";"
        i = i + 1
    return s

def count_found(s, word):
    # plain search for every occurrence, each search starting one past the last hit
    c = 0
    p = s.find(word)
    while p >= 0:
        c = c + 1
        p = s.find(word, p + 1)
    return c

def field_lengths(s):
    # split at ";" with search + substring, summing the field lengths
    total = 0
    start = 0
    p = s.find(";", start)
    while p >= 0:
        field = s[start:p]
        total = total + len(field)
        start = p + 1
        p = s.find(";", start)
    return total

def run(rounds):
    found = 0
    fields = 0
    replaced = 0
    length = 0
    k = 0
    while k < rounds:
        s = build(300)
        found = found + count_found(s, "m1")
        fields = fields + field_lengths(s)
        t, n = re.subn("item", "#", s)
        replaced = replaced + n
        length = length + len(t)
        k = k + 1
    return found, fields, replaced, length

found, fields, replaced, length = run(1000)
print("found = " + str(found))
print("fields = " + str(fields))
print("replaced = " + str(replaced))
print("length = " + str(length))
