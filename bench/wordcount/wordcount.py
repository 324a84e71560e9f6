# wordcount: the words of a generated text counted line by line: each line
# split at spaces with a plain search and substrings, a trailing comma or
# full stop cut off, the word lowered and counted in a dictionary; then the
# ten most frequent words, ties in byte order. The text is counted four
# times over, as four files of the same text would be.

SYLLABLES = ["ka", "lo", "mi", "nu", "pe", "ra", "si", "to", "ve", "xa",
             "yo", "zu", "be", "do", "fi", "gu", "ha", "je", "ko", "li",
             "ma", "ne", "po", "qu", "re"]

# 600 words of two or three syllables, all different
def vocabulary():
    words = [None] * 600
    i = 0
    while i < 600:
        w = SYLLABLES[i % 25] + SYLLABLES[i // 25]
        if i % 7 == 3:
            w = w + SYLLABLES[(i * 3) % 25]
        words[i] = w
        i = i + 1
    return words

# n lines of 5 to 13 words from two generators (products below 2^24); a
# word's place in the vocabulary is the product of two draws divided by 600,
# so the first words are the most frequent. Lines start with a capital and end with a full stop;
# some words take a comma, some gaps are two spaces wide.
def text(n):
    words = vocabulary()
    lines = [None] * n
    x = 1
    y = 2
    k = 0
    while k < n:
        x = (x * 171) % 30269
        count = 5 + x % 9
        line = ""
        i = 0
        while i < count:
            x = (x * 171) % 30269
            y = (y * 172) % 30307
            w = words[(x % 600) * (y % 600) // 600]
            if i == 0:
                line = w[0:1].upper() + w[1:]
            else:
                if x % 13 == 0:
                    line = line + " "
                line = line + " " + w
            if i == count - 1:
                line = line + "."
            elif y % 11 == 0:
                line = line + ","
            i = i + 1
        lines[k] = line
        k = k + 1
    return lines

def count_words(lines, n):
    counts = {}
    order = []
    total = 0
    k = 0
    while k < n:
        line = lines[k]
        length = len(line)
        pos = 0
        while pos < length:
            stop = line.find(" ", pos)
            if stop < 0:
                stop = length
            if stop > pos:
                w = line[pos:stop]
                last = w[len(w) - 1:]
                if last == "," or last == ".":
                    w = w[0:len(w) - 1]
                w = w.lower()
                c = counts.get(w)
                if c is None:
                    counts[w] = 1
                    order.append(w)
                else:
                    counts[w] = c + 1
                total = total + 1
            pos = stop + 1
        k = k + 1
    return counts, order, total

# the ten most frequent words, each found by a scan of the words in the
# order they first came
def report(counts, order, total, n):
    print("lines = " + str(n))
    print("words in all passes = " + str(total))
    print("distinct = " + str(len(order)))
    taken = {}
    rank = 1
    while rank <= 10:
        best = None
        bestcount = 0
        i = 0
        while i < len(order):
            w = order[i]
            c = counts[w]
            if w not in taken and (c > bestcount or (c == bestcount and w < best)):
                best = w
                bestcount = c
            i = i + 1
        taken[best] = True
        print(str(rank) + ". " + best + " " + str(bestcount))
        rank = rank + 1

def main(n, passes):
    lines = text(n)
    words = 0
    p = 0
    while p < passes:
        counts, order, total = count_words(lines, n)
        words = words + total
        p = p + 1
    print("passes = " + str(passes))
    report(counts, order, words, n)

main(50000, 4)
