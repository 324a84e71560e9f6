# report: text laid out with formatted output: pages of 40 table rows, each
# row a formatted line (names padded left and right, numbers in fields of
# fixed width, in hexadecimal and with leading zeros) with a bar of stars
# repeated to the row's quantity, between rules and page footers of
# repeated characters; each page is one string built line by line with +.
NAMES = ["bolt", "nut", "washer", "screw", "rivet", "pin", "hinge", "spring",
         "clamp", "bracket", "gear", "shaft", "bearing", "valve", "gasket", "seal"]

HEADER = format("%-10s|%8s|%6s|%7s| %s", "item", "code", "qty", "cents", "stock")
RULE = "=" * HEADER.length

# the rows come from a generator, x = x * 171 mod 30269 (products below
# 2^24); returns the page and the generator's state
def page(number, x)
  text = HEADER + "\n" + RULE + "\n"
  row = 0
  while row < 40
    x = (x * 171) % 30269
    qty = x % 37
    line = format("%-10s|%08x|%6d|%7d| %s", NAMES[x % 16], x * 97 + row,
                  qty, (x * 7) % 99991, "*" * qty)
    text = text + line + "\n"
    row = row + 1
  end
  footer = format("%s page %4d %s", "-" * 12, number, "-" * 12)
  text = text + RULE + "\n" + format("%41s", footer) + "\n"
  [text, x]
end

def main(pages)
  x = 1
  total = 0
  first = ""
  last = ""
  p = 1
  while p <= pages
    text, x = page(p, x)
    total = total + text.length
    total = total - 1000000 if total >= 1000000
    first = text if p == 1
    last = text
    p = p + 1
  end
  puts "pages = " + pages.to_s
  puts "characters, modulo a million = " + total.to_s
  puts first[0, first.length - 1]
  puts last[last.length - 200, 199]
end

main(36000)
