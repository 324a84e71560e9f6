# bigtable: a dict of 500000 entries built, read back and dropped, five
# times over. The keys are spread over a million (k = k + 7919 mod 1000003).
# Only one dict is live at a time: peak memory shows whether the dropped ones
# are reclaimed in time.

def build(n, start):
    # n entries from the key start on: the i-th key holds i
    t = {}
    key = start
    i = 1
    while i <= n:
        t[key] = i
        key = key + 7919
        if key >= 1000003:
            key = key - 1000003
        i = i + 1
    return t

def check(t, n, start):
    # reads the entries back in the same order: the number that do not hold
    # what was stored, and the sum of them all, kept below 1000000
    wrong = 0
    total = 0
    key = start
    i = 1
    while i <= n:
        v = t[key]
        if v != i:
            wrong = wrong + 1
        total = total + v
        if total >= 1000000:
            total = total - 1000000
        key = key + 7919
        if key >= 1000003:
            key = key - 1000003
        i = i + 1
    return wrong, total

def main(n, rounds):
    wrong = 0
    total = 0
    r = 1
    while r <= rounds:
        t = build(n, r * 1000)
        w, s = check(t, n, r * 1000)
        wrong = wrong + w
        total = total + s
        t = None
        r = r + 1
    print("entries = " + str(n * rounds))
    print("wrong = " + str(wrong))
    print("total = " + str(total))

main(500000, 5)
