# wordfreq: a table keyed by strings; the words come from two small
# multiplicative generators (exact in single precision: every product < 2^24)
SYLLABLES = ["ka", "lo", "mi", "nu", "pe", "ra", "si", "to",
             "ve", "xa", "yo", "zu", "be", "do", "fi", "gu",
             "ha", "je", "ko", "li", "ma", "ne", "po", "qu",
             "re", "sa", "ti", "un", "vo", "wa", "ex", "ze"]

def run(n):
    counts = {}
    distinct = 0
    x = 1
    y = 2
    i = 0
    while i < n:
        x = (x * 171) % 30269
        y = (y * 172) % 30307
        word = SYLLABLES[x % 32] + SYLLABLES[y % 32]
        if y % 3 == 0:
            word = word + SYLLABLES[(x + y) % 32]
        c = counts.get(word)
        if c is None:
            counts[word] = 1
            distinct = distinct + 1
        else:
            counts[word] = c + 1
        i = i + 1
    return counts, distinct

def report(counts, distinct):
    # walk the possible words in a fixed order so that no language's hash order shows
    found = 0
    best = ""
    bestcount = 0
    weighted = 0
    a = 0
    while a < 32:
        b = 0
        while b < 32:
            w = SYLLABLES[a] + SYLLABLES[b]
            c = counts.get(w)
            if c is not None:
                found = found + 1
                weighted = weighted + c * (a + 1)
                if weighted >= 1000000:
                    weighted = weighted - 1000000
                if c > bestcount:
                    bestcount = c
                    best = w
            b = b + 1
        a = a + 1
    print("distinct words = " + str(distinct))
    print("two-syllable words = " + str(found))
    print("most frequent = " + best + " " + str(bestcount))
    print("weighted = " + str(weighted))

def main():
    counts, distinct = run(800000)
    report(counts, distinct)
    print("kakaka = " + str(counts["kakaka"]))
    print("unreli = " + str(counts["unreli"]))

main()
