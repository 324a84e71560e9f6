# report: text laid out with formatted output: pages of 40 table rows, each
# row a formatted line (names padded left and right, numbers in fields of
# fixed width, in hexadecimal and with leading zeros) with a bar of stars
# repeated to the row's quantity, between rules and page footers of
# repeated characters; each page is one string built line by line with +.

NAMES = ["bolt", "nut", "washer", "screw", "rivet", "pin", "hinge", "spring",
         "clamp", "bracket", "gear", "shaft", "bearing", "valve", "gasket", "seal"]

HEADER = "%-10s|%8s|%6s|%7s| %s" % ("item", "code", "qty", "cents", "stock")
RULE = "=" * len(HEADER)


# the rows come from a generator, x = x * 171 mod 30269 (products below
# 2^24); returns the page and the generator's state
def page(number, x):
    text = HEADER + "\n" + RULE + "\n"
    row = 0
    while row < 40:
        x = (x * 171) % 30269
        qty = x % 37
        line = "%-10s|%08x|%6d|%7d| %s" % (NAMES[x % 16], x * 97 + row,
                                            qty, (x * 7) % 99991, "*" * qty)
        text = text + line + "\n"
        row = row + 1
    footer = "%s page %4d %s" % ("-" * 12, number, "-" * 12)
    text = text + RULE + "\n" + "%41s" % footer + "\n"
    return text, x


def main(pages):
    x = 1
    total = 0
    first = ""
    last = ""
    p = 1
    while p <= pages:
        text, x = page(p, x)
        total = total + len(text)
        if total >= 1000000:
            total = total - 1000000
        if p == 1:
            first = text
        last = text
        p = p + 1
    print("pages = " + str(pages))
    print("characters, modulo a million = " + str(total))
    print(first[0:len(first) - 1])
    print(last[len(last) - 200:len(last) - 1])


main(36000)
