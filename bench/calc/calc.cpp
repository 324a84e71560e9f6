// calc: a tokenizer and a recursive-descent evaluator over generated
// arithmetic text (native reference). The scanner reads bytes and numbers
// digit by digit; the parser keeps its state in file-level variables.
// Arithmetic is modulo the prime 4093.
#include <cstdio>
#include <string>
#include <vector>

static const int P = 4093;
static const char *const OPS[] = {"+", "-", "*"};

// the text generator: x = x * 171 mod 30269
static int seed = 1;

static int draw(int n)
{
    seed = (seed * 171) % 30269;
    return seed % n;
}

// a random expression: a number, a negation, or two operands joined by an
// operator, with or without parentheses
static std::string gen(int depth)
{
    int r = draw(10);
    if (depth == 0 || r < 3)
        return std::to_string(draw(999) + 1);
    if (r == 3)
        return "-" + gen(depth - 1);
    std::string op = OPS[draw(3)];
    std::string left = gen(depth - 1);
    std::string right = gen(depth - 1);
    if (r < 7)
        return "(" + left + " " + op + " " + right + ")";
    return left + op + right;
}

static const char *src;
static int pos, tok, val;

// reads the next token: tok is the byte of an operator or parenthesis, or
// '0' for a number, whose value is then in val; every text ends in ';', so
// the scanner never runs past its end
static void advance()
{
    int c = (unsigned char)src[pos];
    while (c == ' ')
        c = (unsigned char)src[++pos];
    if (c >= '0' && c <= '9') {
        int v = 0;
        while (c >= '0' && c <= '9') {
            v = v * 10 + c - '0';
            c = (unsigned char)src[++pos];
        }
        tok = '0';
        val = v;
    } else {
        tok = c;
        pos = pos + 1;
    }
}

static int term();
static int factor();

// expr: term {("+" | "-") term}
static int expr()
{
    int v = term();
    while (tok == '+' || tok == '-') {
        int op = tok;
        advance();
        int w = term();
        if (op == '+') {
            v = v + w;
            if (v >= P)
                v = v - P;
        } else {
            v = v - w;
            if (v < 0)
                v = v + P;
        }
    }
    return v;
}

// term: factor {"*" factor}
static int term()
{
    int v = factor();
    while (tok == '*') {
        advance();
        v = (v * factor()) % P;
    }
    return v;
}

// factor: number | "-" factor | "(" expr ")"
static int factor()
{
    if (tok == '0') {
        int v = val;
        advance();
        return v;
    }
    if (tok == '-') {
        advance();
        int v = factor();
        if (v > 0)
            v = P - v;
        return v;
    }
    advance();
    int v = expr();
    advance();
    return v;
}

static int evaluate(const std::string &text)
{
    src = text.c_str();
    pos = 0;
    advance();
    return expr();
}

int main()
{
    const int count = 400, rounds = 128;
    std::vector<std::string> texts;
    int chars = 0;
    for (int i = 0; i < count; i++) {
        std::string t = gen(9);
        chars = chars + (int)t.size();
        texts.push_back(t + ";");
    }
    int total = 0;
    for (int k = 0; k < rounds; k++) {
        for (int i = 0; i < count; i++) {
            total = total + evaluate(texts[i]);
            if (total >= 1000000)
                total = total - 1000000;
        }
    }
    std::printf("characters = %d\n", chars);
    std::printf("first = %d\n", evaluate(texts[0]));
    std::printf("last = %d\n", evaluate(texts[count - 1]));
    std::printf("total = %d\n", total);
    return 0;
}
