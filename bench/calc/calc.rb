# calc: a tokenizer and a recursive-descent evaluator over generated
# arithmetic text. The scanner reads byte codes and numbers digit by digit;
# the parser keeps its state (text, position, current token) in globals.
# Arithmetic is modulo the prime 4093.
P = 4093
OPS = ["+", "-", "*"]

# the text generator: x = x * 171 mod 30269
$seed = 1

def draw(n)
  $seed = ($seed * 171) % 30269
  $seed % n
end

# a random expression: a number, a negation, or two operands joined by an
# operator, with or without parentheses
def gen(depth)
  r = draw(10)
  return (draw(999) + 1).to_s if depth == 0 || r < 3
  return "-" + gen(depth - 1) if r == 3
  op = OPS[draw(3)]
  left = gen(depth - 1)
  right = gen(depth - 1)
  return "(" + left + " " + op + " " + right + ")" if r < 7
  left + op + right
end

$src = ""
$pos = 0
$tok = 0
$val = 0

# reads the next token: $tok is the byte code of an operator or parenthesis,
# or 48 (a digit) for a number, whose value is then in $val; every text ends
# in ";" (59), so the scanner never runs past its end
def advance
  c = $src.getbyte($pos)
  while c == 32
    $pos = $pos + 1
    c = $src.getbyte($pos)
  end
  if c >= 48 && c <= 57
    v = 0
    while c >= 48 && c <= 57
      v = v * 10 + c - 48
      $pos = $pos + 1
      c = $src.getbyte($pos)
    end
    $tok = 48
    $val = v
  else
    $tok = c
    $pos = $pos + 1
  end
end

# expr: term {("+" | "-") term}
def expr
  v = term
  while $tok == 43 || $tok == 45
    op = $tok
    advance
    w = term
    if op == 43
      v = v + w
      v = v - P if v >= P
    else
      v = v - w
      v = v + P if v < 0
    end
  end
  v
end

# term: factor {"*" factor}
def term
  v = factor
  while $tok == 42
    advance
    v = (v * factor) % P
  end
  v
end

# factor: number | "-" factor | "(" expr ")"
def factor
  if $tok == 48
    v = $val
    advance
    return v
  end
  if $tok == 45
    advance
    v = factor
    v = P - v if v > 0
    return v
  end
  advance
  v = expr
  advance
  v
end

def evaluate(text)
  $src = text
  $pos = 0
  advance
  expr
end

def main(count, rounds)
  texts = []
  chars = 0
  i = 0
  while i < count
    t = gen(9)
    chars = chars + t.length
    texts[i] = t + ";"
    i = i + 1
  end
  total = 0
  k = 0
  while k < rounds
    i = 0
    while i < count
      total = total + evaluate(texts[i])
      total = total - 1000000 if total >= 1000000
      i = i + 1
    end
    k = k + 1
  end
  puts "characters = " + chars.to_s
  puts "first = " + evaluate(texts[0]).to_s
  puts "last = " + evaluate(texts[count - 1]).to_s
  puts "total = " + total.to_s
end

main(400, 128)
