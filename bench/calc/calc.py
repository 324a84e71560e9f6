# calc: a tokenizer and a recursive-descent evaluator over generated
# arithmetic text. The scanner reads byte codes and numbers digit by digit;
# the parser keeps its state (text, position, current token) in globals.
# Arithmetic is modulo the prime 4093.
P = 4093
OPS = ["+", "-", "*"]

# the text generator: x = x * 171 mod 30269
seed = 1

def draw(n):
    global seed
    seed = (seed * 171) % 30269
    return seed % n

def gen(depth):
    # a random expression: a number, a negation, or two operands joined by an
    # operator, with or without parentheses
    r = draw(10)
    if depth == 0 or r < 3:
        return str(draw(999) + 1)
    if r == 3:
        return "-" + gen(depth - 1)
    op = OPS[draw(3)]
    left = gen(depth - 1)
    right = gen(depth - 1)
    if r < 7:
        return "(" + left + " " + op + " " + right + ")"
    return left + op + right

src = ""
pos = 0
tok = 0
val = 0

def advance():
    # reads the next token: tok is the byte code of an operator or
    # parenthesis, or 48 (a digit) for a number, whose value is then in val;
    # every text ends in ";" (59), so the scanner never runs past its end
    global pos, tok, val
    c = ord(src[pos])
    while c == 32:
        pos = pos + 1
        c = ord(src[pos])
    if c >= 48 and c <= 57:
        v = 0
        while c >= 48 and c <= 57:
            v = v * 10 + c - 48
            pos = pos + 1
            c = ord(src[pos])
        tok = 48
        val = v
    else:
        tok = c
        pos = pos + 1

def expr():
    # expr: term {("+" | "-") term}
    v = term()
    while tok == 43 or tok == 45:
        op = tok
        advance()
        w = term()
        if op == 43:
            v = v + w
            if v >= P:
                v = v - P
        else:
            v = v - w
            if v < 0:
                v = v + P
    return v

def term():
    # term: factor {"*" factor}
    v = factor()
    while tok == 42:
        advance()
        v = (v * factor()) % P
    return v

def factor():
    # factor: number | "-" factor | "(" expr ")"
    if tok == 48:
        v = val
        advance()
        return v
    if tok == 45:
        advance()
        v = factor()
        if v > 0:
            v = P - v
        return v
    advance()
    v = expr()
    advance()
    return v

def evaluate(text):
    global src, pos
    src = text
    pos = 0
    advance()
    return expr()

def main(count, rounds):
    texts = []
    chars = 0
    i = 0
    while i < count:
        t = gen(9)
        chars = chars + len(t)
        texts.append(t + ";")
        i = i + 1
    total = 0
    k = 0
    while k < rounds:
        i = 0
        while i < count:
            total = total + evaluate(texts[i])
            if total >= 1000000:
                total = total - 1000000
            i = i + 1
        k = k + 1
    print("characters = " + str(chars))
    print("first = " + str(evaluate(texts[0])))
    print("last = " + str(evaluate(texts[count - 1])))
    print("total = " + str(total))

main(400, 128)
